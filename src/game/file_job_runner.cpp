#include "game/file_job_runner.h"

#include "game/download_flags.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tervak::game {

namespace {

// A step with its place in the list.
struct PlacedStep {
    std::size_t place;
    FileJobStep step;
};

class FileJobRun {
public:
    FileJobRun(NextFileJob const& next_job, std::size_t in_flight, StepReach reach)
        : m_next_job(next_job)
        , m_in_flight(in_flight)
        , m_reach(reach)
    {
    }

    void work()
    {
        while (auto taken = take_step()) {
            auto result = taken->step(m_stop.get_token());
            // The stop comes before the step counts as ended, so that no step
            // the end lets begin begins once a step has failed.
            if (!result)
                fail(std::move(result).error());
            ended(taken->place);
            if (!result)
                return;
        }
    }

    void abandon() { m_stop.request_stop(); }
    std::optional<std::string> const& first_failure() const { return m_first_failure; }

private:
    std::optional<PlacedStep> take_step()
    {
        std::lock_guard const lock(m_mutex);
        if (m_reach == StepReach::within_in_flight && !wait_for_reach())
            return std::nullopt;
        if (m_stop.stop_requested())
            return std::nullopt;
        auto step = m_next_job();
        if (!step)
            return std::nullopt;
        std::lock_guard const places_lock(m_places_mutex);
        m_running.insert(m_built);
        return PlacedStep { m_built++, std::move(*step) };
    }

    // Until the next place is within reach of the earliest step still
    // running; false once the run stops meanwhile. Called while m_mutex is
    // held: the next place is the same for every worker.
    bool wait_for_reach()
    {
        std::unique_lock places_lock(m_places_mutex);
        return m_reach_changed.wait(places_lock, m_stop.get_token(),
            [&] { return m_running.empty() || m_built < *m_running.begin() + m_in_flight; });
    }

    void ended(std::size_t place)
    {
        {
            std::lock_guard const places_lock(m_places_mutex);
            m_running.erase(place);
        }
        m_reach_changed.notify_all();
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
    std::size_t const m_in_flight;
    StepReach const m_reach;
    std::mutex m_mutex; // for building the next step
    std::mutex m_places_mutex; // for the places below
    std::condition_variable_any m_reach_changed;
    std::size_t m_built = 0; // the place of the next step
    std::set<std::size_t> m_running; // the places of the steps built and not ended
    std::mutex m_failure_mutex;
    std::stop_source m_stop;
    std::optional<std::string> m_first_failure;
};

} // namespace

Result<void> run_file_jobs(
    NextFileJob const& next_job, std::size_t in_flight, std::stop_token const& abandon, StepReach reach)
{
    FileJobRun run(next_job, in_flight, reach);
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
