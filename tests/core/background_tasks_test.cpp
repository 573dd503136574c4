/*
 * Covers starting tasks, waiting for them with and without a deadline, and ending the runtime
 * while they run. Where a task has to stay running, it waits on a stop token, either the runtime's
 * own or one the test controls, so the tests do not depend on how long work takes.
 */
#include "core/background_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

using tervak::core::BackgroundTasks;

namespace {

// Blocks a task until its runtime asks it to stop, as a post hanging on a
// dead server would.
void wait_for_stop(std::stop_token const& stop)
{
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    // The predicate is never true and nobody else can reach woken, so the wait ends only on a stop
    // request.
    woken.wait(lock, stop, [] { return false; });
}

TEST(BackgroundTasks, ending_the_runtime_stops_and_joins_every_running_task)
{
    auto const ended = std::make_shared<std::atomic<int>>(0);
    {
        BackgroundTasks tasks;
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(tasks
                            .start([ended](std::stop_token stop) {
                                wait_for_stop(stop);
                                ++*ended;
                            })
                            .has_value());
        EXPECT_EQ(ended->load(), 0);
    }
    // Each task counts after its stop, so 4 here shows that the destructor both asked for the stop
    // and waited for the tasks.
    EXPECT_EQ(ended->load(), 4);
}

TEST(BackgroundTasks, wait_idle_returns_once_every_started_task_has_ended)
{
    BackgroundTasks tasks;
    std::atomic<int> ran = 0;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(tasks.start([&ran](std::stop_token) { ++ran; }).has_value());
        tasks.wait_idle();
        EXPECT_EQ(ran.load(), (round + 1) * 5);
    }
}

TEST(BackgroundTasks, a_bounded_wait_gives_up_on_a_running_task_and_succeeds_once_it_has_ended)
{
    BackgroundTasks tasks;
    std::stop_source release;
    // Waits on release instead of the token it is given, so the task runs until the test lets go.
    ASSERT_TRUE(
        tasks.start([stop = release.get_token()](std::stop_token) { wait_for_stop(stop); }).has_value());
    EXPECT_FALSE(tasks.wait_idle_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
    release.request_stop();
    EXPECT_TRUE(tasks.wait_idle_until(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    // Nothing left: an idle runtime answers at once, even past its deadline.
    EXPECT_TRUE(tasks.wait_idle_until(std::chrono::steady_clock::now()));
}

} // namespace
