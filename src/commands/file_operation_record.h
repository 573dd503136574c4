#pragma once

#include "commands/invocation.h"
#include "commands/launcher_state.h"
#include "game/application_shell.h"

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tervak::commands {

// The install, verification or deletion of the game files that runs for the
// page. The page that starts one follows it through its call's answer. A page
// loaded again while it runs (the window's web process ended) has no such
// call: its state answer tells it of the run, and its next call of the same
// command follows the run instead of starting one, and answers what the run
// answers, also when the run ended in between. So nothing the player started
// is run twice, or left without its end on screen.
class FileOperationRecord {
public:
    // Runs the command with the window its events go to.
    using Body = std::function<CommandAnswer(std::shared_ptr<core::EventEmitter> window)>;

    // Runs `body` as a run of `command`, its events going to `window`, unless
    // the last state answer told the page of a run of `command`: then waits
    // for that run and answers its answer.
    CommandAnswer run_or_follow(
        std::string_view command, std::shared_ptr<game::ApplicationShell> window, Body const& body);

    // What the page's state answer tells of the run under way, none when
    // none is; the next call of its command follows it.
    std::optional<RunningFileOperation> tell_page();

private:
    struct Run {
        std::string command;
        // The newest progress payload, as JSON text, kept by the threads of
        // the run's file jobs.
        std::mutex progress_mutex;
        std::optional<std::string> progress;
        std::promise<CommandAnswer> answer;
        std::shared_future<CommandAnswer> ended = answer.get_future().share();
    };
    class ProgressKeeper;

    std::mutex m_mutex;
    std::shared_ptr<Run> m_running;
    // The run the last state answer told of, running or since ended, until
    // the next call of a file command.
    std::shared_ptr<Run> m_told;
};

} // namespace tervak::commands
