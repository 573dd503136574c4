/*
 * Tests how waiting and running work react to the global pause and cancel flags. The gate and the
 * raced sleep wait in short slices and look at the flags between them, while a flag watch gives a
 * running step a stop check to poll and remembers why it stopped. The retry wait builds on the
 * raced sleep and sends a progress report first. A fake time records the sleeps, and its callback
 * sets flags during a chosen one, which makes the moment of a cancel exact.
 */
#include "game/cancellation_races.h"
#include "game/download_flags.h"
#include "game/pause_gate.h"
#include "game/retry_wait.h"
#include "progress_fakes.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace tervak::game;
using namespace std::chrono_literals;
using tervak::test::DownloadFlagsCleared;
using tervak::test::FakeTime;
using tervak::test::RecordingEmitter;

namespace {

class PauseAndCancelTest : public ::testing::Test {
protected:
    DownloadFlagsCleared flags;
    FakeTime time;
};

// A step that polls its stop check the way the HTTP client does, and on its
// `flip_at`-th look sets the flags the test chose.
struct PollingStep {
    int looks_before_done = 1000;
    // Looks count from zero, so -1 is not reached and the flags stay untouched.
    int flip_at = -1;
    bool pause = false;
    bool cancel = false;
    int looks = 0;

    std::string operator()(StopCheck const& stop)
    {
        for (; looks < looks_before_done; ++looks) {
            // The flags change just before the look with this number, so that same look must see
            // them. Stopping returns before the increment, which leaves looks at 10 for a flip at
            // 10.
            if (looks == flip_at) {
                // Combined with the present value, so the step can raise a flag but not clear one
                // that is already set.
                DOWNLOAD_PAUSED.store(pause || DOWNLOAD_PAUSED.load());
                DOWNLOAD_CANCELLED.store(cancel || DOWNLOAD_CANCELLED.load());
            }
            if (stop())
                return "stopped by the check";
        }
        return "response";
    }
};

} // namespace

TEST_F(PauseAndCancelTest, the_gate_passes_at_once_when_nothing_is_paused)
{
    EXPECT_TRUE(wait_while_paused(time));
    EXPECT_TRUE(time.sleeps().empty());
}

TEST_F(PauseAndCancelTest, a_cancel_while_paused_ends_the_gate_after_the_poll_in_which_it_came)
{
    DOWNLOAD_PAUSED.store(true);
    time.on_sleep = [](std::size_t sleeps) {
        if (sleeps == 3)
            DOWNLOAD_CANCELLED.store(true);
    };
    EXPECT_EQ(wait_while_paused(time).error(), DOWNLOAD_CANCELLED_TEXT);
    // The cancel arrives during the third slice of 50 ms and is seen before a fourth begins.
    EXPECT_EQ(time.sleeps(), std::vector<std::chrono::nanoseconds>(3, 50ms));
    EXPECT_TRUE(DOWNLOAD_PAUSED.load()); // the command's flag is left as it was
}

TEST_F(
    PauseAndCancelTest, the_gate_holds_until_the_pause_ends_and_sees_a_cancel_made_while_nothing_was_paused)
{
    DOWNLOAD_PAUSED.store(true);
    time.on_sleep = [](std::size_t sleeps) {
        if (sleeps == 5)
            DOWNLOAD_PAUSED.store(false);
    };
    EXPECT_TRUE(wait_while_paused(time));
    // Five slices of 50 ms pass before the gate sees the pause lifted.
    EXPECT_EQ(time.since_start(), 250ms);

    // Nothing is paused now, yet the gate still fails: it looks at the cancel flag even when there
    // is nothing to wait for.
    DOWNLOAD_CANCELLED.store(true);
    EXPECT_EQ(wait_while_paused(time).error(), DOWNLOAD_CANCELLED_TEXT);
}

TEST_F(PauseAndCancelTest, a_raced_sleep_elapses_or_ends_within_one_poll_of_a_cancel)
{
    EXPECT_EQ(race_sleep_with_cancel(120ms, time.timing()), SleepOutcome::elapsed);
    // 120 ms is slept as 50, 50 and the remaining 20, so the total is not rounded up to a whole
    // slice.
    EXPECT_EQ(time.sleeps(), (std::vector<std::chrono::nanoseconds> { 50ms, 50ms, 20ms }));

    time.on_sleep = [](std::size_t sleeps) {
        // The count goes on from the three sleeps above, so the fifth is the second slice of the
        // 16 s wait.
        if (sleeps == 5)
            DOWNLOAD_CANCELLED.store(true);
    };
    EXPECT_EQ(race_sleep_with_cancel(16s, time.timing()), SleepOutcome::cancelled);
    EXPECT_EQ(time.sleeps().size(), 5u);
    // A zero wait still looks at the flag once.
    EXPECT_EQ(race_sleep_with_cancel(0ns, time.timing()), SleepOutcome::cancelled);
}

TEST_F(PauseAndCancelTest, work_given_up_ends_its_sleep_and_its_pause_gate_as_a_cancel_would)
{
    std::stop_source run;
    auto timing = time.timing();
    // The token gives up this one piece of work. It yields the same outcome and text as a cancel
    // but leaves the global flag alone, as the last check confirms.
    timing.abandon = run.get_token();
    time.on_sleep = [&](std::size_t sleeps) {
        if (sleeps == 2)
            run.request_stop();
    };
    EXPECT_EQ(race_sleep_with_cancel(16s, timing), SleepOutcome::cancelled);
    EXPECT_EQ(time.sleeps().size(), 2u);

    DOWNLOAD_PAUSED.store(true);
    EXPECT_EQ(wait_while_paused(time, run.get_token()).error(), DOWNLOAD_CANCELLED_TEXT);
    EXPECT_FALSE(DOWNLOAD_CANCELLED.load());
}

TEST_F(PauseAndCancelTest, a_flag_watch_stops_the_step_at_the_look_that_sees_a_watched_flag)
{
    struct Case {
        PollingStep step;
        WatchedFlags flags; // the body watch looks at the pause too
        std::optional<Interruption> expected;
    };
    // Not const, because running a step advances its look count. The last case raises both flags
    // before the same look, and the cancel wins over the pause.
    Case cases[] = {
        { {}, WatchedFlags::cancel, std::nullopt },
        { {}, WatchedFlags::pause_and_cancel, std::nullopt },
        { { .flip_at = 10, .cancel = true }, WatchedFlags::cancel, Interruption::cancelled },
        { { .flip_at = 10, .cancel = true }, WatchedFlags::pause_and_cancel, Interruption::cancelled },
        { { .flip_at = 10, .pause = true }, WatchedFlags::cancel,
            std::nullopt }, // a send goes on through a pause
        { { .flip_at = 10, .pause = true }, WatchedFlags::pause_and_cancel, Interruption::paused },
        { { .flip_at = 10, .pause = true, .cancel = true }, WatchedFlags::pause_and_cancel,
            Interruption::cancelled },
    };
    for (auto& c : cases) {
        // The case before may have left a flag raised, which would stop this step at its first
        // look.
        DownloadFlagsCleared::clear();
        FlagWatch watch(c.flags);
        auto const outcome = c.step(watch.stop_check());
        EXPECT_EQ(watch.interruption(), c.expected) << c.step.flip_at;
        if (c.expected) {
            EXPECT_EQ(outcome, "stopped by the check");
            EXPECT_EQ(c.step.looks, 10); // stopped at the look that saw the flag
        } else {
            EXPECT_EQ(outcome, "response");
            // In the case of a pause watched for cancel only, the pause flag is still raised here,
            // and the watch must go on ignoring it.
            EXPECT_FALSE(watch.should_stop());
        }
    }
}

TEST_F(PauseAndCancelTest, a_flag_watch_keeps_the_first_interruption_it_saw)
{
    FlagWatch watch(WatchedFlags::pause_and_cancel);
    DOWNLOAD_PAUSED.store(true);
    EXPECT_TRUE(watch.should_stop());
    DOWNLOAD_PAUSED.store(false);
    DOWNLOAD_CANCELLED.store(true);
    // The pause has been lifted, but the watch stays stopped and keeps its first reason, even with
    // a cancel now raised. Code that reacts to a pause can therefore rely on the reason not
    // changing later.
    EXPECT_TRUE(watch.should_stop());
    EXPECT_EQ(watch.interruption(), Interruption::paused);
}

TEST_F(PauseAndCancelTest, a_cancel_from_another_thread_stops_a_step_blocked_on_a_condition_variable)
{
    std::mutex mutex;
    std::condition_variable never_signalled;
    auto const blocked_receive = [&](StopCheck const& stop) {
        std::unique_lock lock(mutex);
        // Nobody signals the condition variable. The step ends because the wait times out every 10
        // ms and the stop check is then asked again.
        while (!stop())
            never_signalled.wait_for(lock, 10ms);
        return 0;
    };
    // The cancel may come before or after the watch below is made. The flag stays raised, so the
    // watch sees it either way.
    std::thread command([] {
        std::this_thread::sleep_for(20ms);
        DOWNLOAD_CANCELLED.store(true);
    });
    FlagWatch watch(WatchedFlags::pause_and_cancel);
    EXPECT_EQ(blocked_receive(watch.stop_check()), 0);
    EXPECT_EQ(watch.interruption(), Interruption::cancelled);
    // A joinable std::thread must be joined before it is destroyed, or the program terminates.
    command.join();
}

TEST_F(PauseAndCancelTest, retry_back_off_doubles_from_one_second_up_to_sixteen)
{
    std::vector<std::chrono::seconds> waits;
    for (std::uint8_t attempt = 0; attempt <= 7; ++attempt)
        waits.push_back(retry_backoff(attempt));
    // From attempt 1 on the wait is 2 to the power of attempt minus 1: attempt 4 gives 8 s and
    // attempt 5 reaches the cap of 16 s. Attempt 0 is treated like attempt 1.
    EXPECT_EQ(waits, (std::vector<std::chrono::seconds> { 1s, 1s, 2s, 4s, 8s, 16s, 16s, 16s }));
    // The largest value of the attempt counter still gives the cap, where unchecked doubling would
    // overflow.
    EXPECT_EQ(retry_backoff(255), 16s);
}

TEST_F(PauseAndCancelTest, wait_before_retry_reports_then_sleeps_its_back_off)
{
    RecordingEmitter emitter;
    // Without a tracker the report goes through the given emitter, with progress 0.0 and no
    // workflow or byte fields. Attempt 3 then waits 4 s.
    ASSERT_TRUE(wait_before_retry(emitter, nullptr, "Tervak/a.pak", 3, 8, 3, time.timing()));
    EXPECT_EQ(time.since_start(), 4s);
    EXPECT_EQ(emitter.events().at(0).text,
        R"({"phase":"downloading","progress":0.0,"message":"Повторная попытка загрузки файла 3/8: Tervak/a.pak",)"
        R"("indeterminate":false})");

    auto const tracker_emitter = std::make_shared<RecordingEmitter>();
    auto const tracker = new_progress_tracker(
        tracker_emitter, 200, ProgressWorkflow::install, ProgressActivity::preparing, time);
    // Puts the tracker at 50 of 200 bytes, the 25.0 percent that the retry report must repeat
    // unchanged.
    ASSERT_TRUE(report_checking_progress(tracker, 50, "m"));
    ASSERT_TRUE(wait_before_retry(emitter, &tracker, "Tervak/a.pak", 3, 8, 1, time.timing()));
    // The 4 s of the first wait plus 1 s for attempt 1.
    EXPECT_EQ(time.since_start(), 5s);
    EXPECT_EQ(emitter.events().size(), 1u); // the tracker's event goes through the tracker's emitter
    EXPECT_EQ(tracker_emitter->events().back().text,
        R"({"phase":"downloading","progress":25.0,"message":"Повторная попытка загрузки файла 3/8: Tervak/a.pak",)"
        R"("workflow":"install","stage":"files","stageIndex":2,"stageCount":3,"activity":"preparing",)"
        R"("indeterminate":false,"completedBytes":50,"totalBytes":200})");
}

TEST_F(
    PauseAndCancelTest, wait_before_retry_fails_without_sleeping_when_the_report_fails_and_ends_on_a_cancel)
{
    RecordingEmitter emitter;
    emitter.failure_text = "closed";
    EXPECT_EQ(wait_before_retry(emitter, nullptr, "a", 1, 1, 5, time.timing()).error(),
        "Не удалось отправить прогресс: closed");
    // A failed report ends the call before its wait, so a closed window does not cost the 16 s of
    // attempt 5.
    EXPECT_TRUE(time.sleeps().empty());

    emitter.failure_text.reset();
    time.on_sleep = [](std::size_t sleeps) {
        if (sleeps == 2)
            DOWNLOAD_CANCELLED.store(true);
    };
    EXPECT_EQ(
        wait_before_retry(emitter, nullptr, "a", 1, 1, 5, time.timing()).error(), DOWNLOAD_CANCELLED_TEXT);
    // The cancel comes in the second 50 ms slice, so 100 ms of the 16 s have passed.
    EXPECT_EQ(time.since_start(), 100ms);
}
