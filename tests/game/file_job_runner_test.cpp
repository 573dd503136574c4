#include "game/download_flags.h"
#include "game/file_job_runner.h"
#include "support/sleeping_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace tervak::game;
using namespace std::chrono_literals;

namespace {

// Files named by letters; a step waits until the test lets it end, unless
// the run abandons it first, and records what happened.
class ScriptedFiles {
public:
    explicit ScriptedFiles(std::string names)
        : m_names(std::move(names))
    {
    }

    NextFileJob next_job()
    {
        return [this]() -> std::optional<FileJobStep> {
            if (m_built.size() == m_names.size())
                return std::nullopt;
            char const name = m_names[m_built.size()];
            m_built.push_back(name);
            return [this, name](std::stop_token const& abandon) { return run(name, abandon); };
        };
    }

    // The step of `name` ends now, failing with `failure` when one is given.
    void finish(char name, std::optional<std::string> failure = std::nullopt)
    {
        std::lock_guard const lock(m_mutex);
        m_finished[name] = std::move(failure);
        m_changed.notify_all();
    }

    void wait_until_running(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_running.size() >= count; });
    }

    std::string built() const { return m_built; }
    std::set<char> abandoned() const
    {
        std::lock_guard const lock(m_mutex);
        return m_abandoned;
    }
    int most_at_once() const { return m_most_at_once.load(); }

private:
    tervak::Result<void> run(char name, std::stop_token const& abandon)
    {
        std::unique_lock lock(m_mutex);
        m_running.insert(name);
        m_most_at_once = std::max(m_most_at_once.load(), static_cast<int>(m_running.size() - m_ended));
        m_changed.notify_all();
        while (!m_finished.contains(name)) {
            if (abandon.stop_requested()) {
                m_abandoned.insert(name);
                ++m_ended;
                return tervak::failure(DOWNLOAD_CANCELLED_TEXT);
            }
            m_changed.wait_for(lock, 5ms);
        }
        ++m_ended;
        if (auto const& failure = m_finished[name])
            return tervak::failure(*failure);
        return {};
    }

    std::string m_names;
    std::string m_built;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<char> m_running;
    std::size_t m_ended = 0;
    std::map<char, std::optional<std::string>> m_finished;
    std::set<char> m_abandoned;
    std::atomic<int> m_most_at_once { 0 };
};

} // namespace

TEST(FileJobRunner, the_first_failure_ends_the_run_stops_the_siblings_and_starts_no_further_file)
{
    ScriptedFiles files("ABCD");
    std::thread failing([&] {
        files.wait_until_running(3);
        files.finish('B', "B не скачан");
    });
    auto const result = run_file_jobs(files.next_job());
    failing.join();

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "B не скачан");
    EXPECT_EQ(files.abandoned(), (std::set<char> { 'A', 'C' }));
    EXPECT_EQ(files.built(), "ABC");
}

TEST(FileJobRunner, a_finished_step_makes_room_for_the_next_and_never_more_than_three_run)
{
    ScriptedFiles files("ABCDEFG");
    std::thread finishing([&] {
        std::size_t running = 3;
        for (char name : std::string("BACDEFG")) {
            files.wait_until_running(std::min<std::size_t>(running, 7));
            files.finish(name);
            ++running;
        }
    });
    EXPECT_TRUE(run_file_jobs(files.next_job()));
    finishing.join();
    EXPECT_EQ(files.built(), "ABCDEFG");
    EXPECT_EQ(files.most_at_once(), 3);
    EXPECT_TRUE(files.abandoned().empty());
}

TEST(FileJobRunner, an_empty_list_succeeds_and_a_run_abandoned_from_outside_fails_with_the_cancel_text)
{
    ScriptedFiles none("");
    EXPECT_TRUE(run_file_jobs(none.next_job()));

    ScriptedFiles files("AB");
    std::stop_source outside;
    std::thread abandoning([&] {
        files.wait_until_running(2);
        outside.request_stop();
    });
    auto const result = run_file_jobs(files.next_job(), 3, outside.get_token());
    abandoning.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), DOWNLOAD_CANCELLED_TEXT);
    EXPECT_EQ(files.abandoned(), (std::set<char> { 'A', 'B' }));
}

// The file after a failed one may be being built (its checks run) when the
// failure comes: the run stops at once all the same, and that file's step
// starts with its `abandon` already requested, so that it does nothing.
TEST(FileJobRunner, a_failure_stops_the_run_at_once_while_the_next_step_is_still_being_built)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool building_second = false;
    std::optional<std::stop_token> run_stop;
    bool stop_seen_while_building = false;
    bool second_step_started_stopped = false;
    int built = 0;
    // Each wait is bounded (10 s) against a hang.
    auto const wait_for = [&](std::unique_lock<std::mutex>& lock, auto const& done) {
        auto const deadline = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            changed.wait_for(lock, 5ms);
        return done();
    };
    NextFileJob const next_job = [&]() -> std::optional<FileJobStep> {
        if (built == 2)
            return std::nullopt;
        if (built++ == 0)
            // The first file fails once the second one is being built.
            return [&](std::stop_token const& abandon) -> tervak::Result<void> {
                std::unique_lock lock(mutex);
                wait_for(lock, [&] { return building_second; });
                run_stop = abandon;
                changed.notify_all();
                return tervak::failure("A не удалён");
            };
        std::unique_lock lock(mutex);
        building_second = true;
        changed.notify_all();
        stop_seen_while_building = wait_for(lock, [&] { return run_stop && run_stop->stop_requested(); });
        return [&](std::stop_token const& abandon) -> tervak::Result<void> {
            std::lock_guard const step_lock(mutex);
            second_step_started_stopped = abandon.stop_requested();
            return {};
        };
    };

    auto const result = run_file_jobs(next_job, 2);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "A не удалён");
    EXPECT_TRUE(stop_seen_while_building) << "the run waited for the step being built before it stopped";
    EXPECT_TRUE(second_step_started_stopped);
}

// A step that is slow to fail (a busy disk, a thread the machine put aside)
// holds back the steps listed after it under StepReach::within_in_flight: no
// step begins more than three places after the earliest one still running,
// so when it fails at last, at most the three after it have begun. The step
// fails once every other thread sleeps, that is once the run has gone as
// far as it goes without it.
TEST(FileJobRunner, a_step_slow_to_fail_lets_at_most_the_three_after_it_begin)
{
    constexpr std::size_t files = 32;
    for (std::size_t const failing : { 4u, 14u, 24u }) {
        SCOPED_TRACE(failing);
        std::mutex mutex;
        std::set<std::size_t> begun;
        bool run_went_quiet = false;
        std::size_t built = 0;
        NextFileJob const next_job = [&]() -> std::optional<FileJobStep> {
            if (built == files)
                return std::nullopt;
            return [&, place = built++](std::stop_token const& abandon) -> tervak::Result<void> {
                // As a deletion's step: one that begins once the run has stopped does nothing.
                if (abandon.stop_requested())
                    return {};
                {
                    std::lock_guard const lock(mutex);
                    begun.insert(place);
                }
                if (place != failing)
                    return {};
                run_went_quiet = tervak::test::wait_until_other_threads_sleep();
                return tervak::failure("файл не удалён");
            };
        };

        auto const result = run_file_jobs(next_job, 4, {}, StepReach::within_in_flight);

        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "файл не удалён");
        EXPECT_TRUE(run_went_quiet) << "the other steps never stopped to wait";
        std::set<std::size_t> up_to_three_after;
        for (std::size_t place = 0; place <= failing + 3; ++place)
            up_to_three_after.insert(place);
        EXPECT_EQ(begun, up_to_three_after);
    }
}
