#include "commands/file_operation_record.h"

#include "game/download_flags.h"
#include "game/progress_payload.h"

#include <utility>

namespace tervak::commands {

// The window of one run: its events go on to the page's window, and its
// newest progress stays with the run for a page that starts meanwhile.
class FileOperationRecord::ProgressKeeper final : public core::EventEmitter {
public:
    ProgressKeeper(std::shared_ptr<Run> run, std::shared_ptr<game::ApplicationShell> window)
        : m_run(std::move(run))
        , m_window(std::move(window))
    {
    }

    Result<void> emit(std::string_view event, json::JsonText payload) override
    {
        if (event == game::progress_event) {
            std::string newest = payload.text();
            std::scoped_lock const hold(m_run->progress_mutex);
            m_run->progress = std::move(newest);
        }
        return m_window->emit(event, std::move(payload));
    }

private:
    std::shared_ptr<Run> m_run;
    std::shared_ptr<game::ApplicationShell> m_window;
};

CommandAnswer FileOperationRecord::run_or_follow(
    std::string_view command, std::shared_ptr<game::ApplicationShell> window, Body const& body)
{
    std::shared_ptr<Run> followed;
    std::shared_ptr<Run> run;
    {
        std::scoped_lock const hold(m_mutex);
        auto told = std::exchange(m_told, {});
        if (told && told->command == command) {
            followed = std::move(told);
        } else if (!m_running) {
            run = m_running = std::make_shared<Run>();
            run->command = command;
        }
    }
    if (followed)
        return followed->ended.get();
    // Another run holds the game files: the body refuses.
    if (!run)
        return body(std::move(window));
    auto answer = body(std::make_shared<ProgressKeeper>(run, std::move(window)));
    run->answer.set_value(answer);
    std::scoped_lock const hold(m_mutex);
    m_running.reset();
    return answer;
}

std::optional<RunningFileOperation> FileOperationRecord::tell_page()
{
    std::scoped_lock const hold(m_mutex);
    m_told = m_running;
    if (!m_running)
        return std::nullopt;
    RunningFileOperation told { .command = m_running->command,
        .progress = std::nullopt,
        .paused = game::DOWNLOAD_PAUSED.load(),
        .cancelling = game::DOWNLOAD_CANCELLED.load() };
    std::scoped_lock const progress_hold(m_running->progress_mutex);
    // Each payload is a whole JSON value, as the JSON writer made it.
    if (m_running->progress)
        told.progress = nlohmann::ordered_json::parse(*m_running->progress, nullptr, false);
    return told;
}

} // namespace tervak::commands
