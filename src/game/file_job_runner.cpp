#include "game/file_job_runner.h"

#include "game/download_flags.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tervak::game {

namespace {

class FileJobRun {
public:
    explicit FileJobRun(NextFileJob const& next_job)
        : m_next_job(next_job)
    {
    }

    void work()
    {
        while (auto step = take_step()) {
            auto result = (*step)(m_stop.get_token());
            if (!result) {
                fail(std::move(result).error());
                return;
            }
        }
    }

    void abandon() { m_stop.request_stop(); }
    std::optional<std::string> const& first_failure() const { return m_first_failure; }

private:
    std::optional<FileJobStep> take_step()
    {
        std::lock_guard const lock(m_mutex);
        if (m_stop.stop_requested())
            return std::nullopt;
        return m_next_job();
    }

    // The siblings of a failed step fail too once abandoned; only the failure
    // that came first counts. The stop waits for no step being built (that
    // one holds m_mutex while it checks its file): every step not begun yet
    // is to see it at once.
    void fail(std::string text)
    {
        {
            std::lock_guard const lock(m_failure_mutex);
            if (!m_first_failure)
                m_first_failure = std::move(text);
        }
        m_stop.request_stop();
    }

    NextFileJob const& m_next_job;
    std::mutex m_mutex; // for building the next step
    std::mutex m_failure_mutex;
    std::stop_source m_stop;
    std::optional<std::string> m_first_failure;
};

} // namespace

Result<void> run_file_jobs(NextFileJob const& next_job, std::size_t in_flight, std::stop_token const& abandon)
{
    FileJobRun run(next_job);
    std::stop_callback const pass_on(abandon, [&] { run.abandon(); });
    {
        std::vector<std::jthread> workers;
        workers.reserve(in_flight);
        for (std::size_t i = 0; i < in_flight; ++i)
            workers.emplace_back([&] { run.work(); });
    }
    if (auto const& text = run.first_failure())
        return failure(*text);
    // A run given up from outside before its steps could fail is no success.
    if (abandon.stop_requested())
        return failure(DOWNLOAD_CANCELLED_TEXT);
    return {};
}

} // namespace tervak::game
