/*
 * Follows byte counts through a ProgressTracker to the events, speeds and goals that come out of
 * it. A report adds its bytes to a counter shared by all clones of the tracker, raises the goals
 * that were crossed, and sends an event if it is forced or the spacing allows it. Speed and
 * remaining time depend on a FakeTime that moves only when a test advances it, so the expected
 * rates are exact. The last two tests report from three threads at once and check the totals and
 * the order of events.
 */
#include "game/progress_tracker.h"
#include "progress_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace tervak::game;
using namespace std::chrono_literals;
using tervak::test::FakeTime;
using tervak::test::RecordingEmitter;

namespace {

// Keeps an absent key apart from a value of 0, which mean different things for the speed. The key
// is looked up first because reading a missing one from a const JSON object is undefined.
std::optional<std::uint64_t> field(nlohmann::json const& payload, char const* key)
{
    if (!payload.contains(key))
        return std::nullopt;
    return payload[key].get<std::uint64_t>();
}

class ProgressTrackerTest : public ::testing::Test {
protected:
    ProgressTracker make_tracker(
        std::uint64_t total, std::optional<ProgressWorkflow> workflow = ProgressWorkflow::install)
    {
        return new_progress_tracker(emitter, total, workflow, ProgressActivity::reconciling_files, time);
    }

    // One forced block report `after` the previous one; answers its event.
    nlohmann::json transfer_at(
        ProgressTracker const& tracker, std::chrono::nanoseconds after, std::uint64_t bytes)
    {
        // Time moves before the report, so the bytes count as having arrived during the interval
        // that ends now.
        time.advance(after);
        // Forced, because a throttled report 100 ms after the last would be dropped, and the event
        // read below would be an older one.
        EXPECT_TRUE(report_transfer_progress(tracker, bytes, "Загрузка файла 1/1: a", ReportMode::forced));
        return emitter->payloads().back();
    }

    FakeTime time;
    // Shared with the tracker, so that the test can still read the events the tracker sends.
    std::shared_ptr<RecordingEmitter> emitter = std::make_shared<RecordingEmitter>();
};

} // namespace

TEST_F(ProgressTrackerTest, speed_appears_after_two_seconds_at_the_exact_rate_and_is_remeasured_once_a_second)
{
    auto const tracker = make_tracker(1'000'000'000);
    std::vector<std::optional<std::uint64_t>> speeds;
    // Thirty reports 100 ms apart: twenty of 1 MB make 20 MB by 2 s, and ten of 2 MB make it 40 MB
    // by 3 s.
    for (std::size_t tenth = 1; tenth <= 30; ++tenth)
        speeds.push_back(
            field(transfer_at(tracker, 100ms, tenth <= 20 ? 1'000'000 : 2'000'000), "speedBytesPerSecond"));

    // The nineteenth report comes at 1.9 s, just short of the two seconds a first speed needs.
    for (std::size_t tenth = 1; tenth < 20; ++tenth)
        EXPECT_EQ(speeds[tenth - 1], std::nullopt) << tenth;
    // 20 MB in the first 2 s; the rate doubles after that, but the speed
    // shown stays until a second has passed since it was measured.
    for (std::size_t tenth = 20; tenth < 30; ++tenth)
        EXPECT_EQ(speeds[tenth - 1], 10'000'000u) << tenth;
    // 40 MB over 3 s, smoothed with the 6 s half-life: 1e7 + (4e7/3 − 1e7) × (1 − 2^(−1/6)).
    EXPECT_EQ(speeds[29], 10'363'671u);
    // Index 19 is the twentieth report, the first one that has a speed.
    EXPECT_EQ(field(emitter->payloads()[19], "estimatedRemainingSeconds"), 98u); // 980 MB at 10 MB/s
}

TEST_F(ProgressTrackerTest, a_gap_of_over_two_seconds_clears_speed_and_remaining_time_and_restarts_the_window)
{
    auto const tracker = make_tracker(1'000'000'000);
    for (int second = 1; second <= 3; ++second)
        transfer_at(tracker, 1s, 1'000'000);
    // A pause of exactly two seconds still counts as the same transfer; one nanosecond more,
    // below, does not.
    auto const after_exactly_two = transfer_at(tracker, 2s, 1'000'000);
    EXPECT_TRUE(after_exactly_two.contains("speedBytesPerSecond"));
    EXPECT_TRUE(after_exactly_two.contains("estimatedRemainingSeconds"));

    auto const after_gap = transfer_at(tracker, 2s + 1ns, 1'000'000);
    EXPECT_FALSE(after_gap.contains("speedBytesPerSecond"));
    EXPECT_FALSE(after_gap.contains("estimatedRemainingSeconds"));
    // One second into the new window is too short for a speed, just as at the very start.
    EXPECT_FALSE(transfer_at(tracker, 1s, 1'000'000).contains("speedBytesPerSecond"));
    // The new window measures only what came after the gap: 2 MB in 2 s.
    EXPECT_EQ(field(transfer_at(tracker, 1s, 1'000'000), "speedBytesPerSecond"), 1'000'000u);
}

// The remaining time is rounded up. After 20 MB in 2 s it is 80 / 10 = 8 s. A second without bytes
// lowers the smoothed speed to about 9.6 MB/s, which gives 8.3 and so 9, but the 8 stays. Another
// such second gives 9 again, and now it is shown. The fall to 40 / 9.4, about 4.3 and so 5, needs
// no second report.
TEST_F(ProgressTrackerTest,
    a_first_rise_of_the_remaining_time_is_held_a_second_is_shown_and_a_fall_shows_at_once)
{
    auto const tracker = make_tracker(100'000'000);
    // The first second yields no speed yet, so its event is left out of the list.
    transfer_at(tracker, 1s, 10'000'000);
    std::vector<std::optional<std::uint64_t>> shown;
    for (auto bytes : { 10'000'000u, 0u, 0u, 40'000'000u })
        shown.push_back(field(transfer_at(tracker, 1s, bytes), "estimatedRemainingSeconds"));
    // 80 MB left at 10 MB/s, then the slowing speed gives 9 twice (held, then
    // shown), then 40 MB left at about 9.4 MB/s.
    EXPECT_EQ(shown, (std::vector<std::optional<std::uint64_t>> { 8, 8, 9, 5 }));
}

TEST_F(ProgressTrackerTest, crossing_fifty_percent_in_one_block_raises_25_then_50_once_per_tracker)
{
    std::vector<std::string> goals;
    // The goal arrives as a view and is copied into a string, which does not depend on how long
    // the viewed text lives.
    auto const record = [&](std::string_view goal) { goals.emplace_back(goal); };
    auto const tracker = attach_goal_handle(make_tracker(1000), record);
    auto const clone = clone_progress_tracker(tracker);

    ASSERT_TRUE(report_transfer_progress(tracker, 600, "m", ReportMode::throttled));
    EXPECT_EQ(goals, (std::vector<std::string> { "GameDownload25", "GameDownload50" }));
    // The clone brings the count to 750 of 1000, exactly 75 percent, and the next report goes far
    // past the total; the goal still appears once. The clock stands still, so the spacing that
    // holds back events does not hold back goals.
    ASSERT_TRUE(report_transfer_progress(clone, 150, "m", ReportMode::throttled));
    ASSERT_TRUE(report_transfer_progress(tracker, 900, "m", ReportMode::throttled));
    EXPECT_EQ(goals, (std::vector<std::string> { "GameDownload25", "GameDownload50", "GameDownload75" }));

    // A later install has a latch of its own.
    auto const next_install = attach_goal_handle(make_tracker(1000), record);
    // A full download raises three goals and none for 100 percent, which makes six together with
    // the first tracker's.
    ASSERT_TRUE(report_transfer_progress(next_install, 1000, "m", ReportMode::throttled));
    EXPECT_EQ(goals.size(), 6u);
}

TEST_F(ProgressTrackerTest, without_a_goal_handle_or_with_nothing_to_do_no_goal_is_raised)
{
    std::vector<std::string> goals;
    auto const record = [&](std::string_view goal) { goals.emplace_back(goal); };
    ASSERT_TRUE(report_transfer_progress(make_tracker(100), 100, "m", ReportMode::forced));
    // With a total of 0 there is no percentage to divide out: progress stays at 0, and the 5
    // reported bytes are capped to the total.
    auto const empty = attach_goal_handle(make_tracker(0), record);
    ASSERT_TRUE(report_transfer_progress(empty, 5, "m", ReportMode::forced));
    EXPECT_TRUE(goals.empty());
    auto const last = emitter->payloads().back();
    EXPECT_EQ(last["progress"], 0.0);
    EXPECT_EQ(last["totalBytes"], 0);
    EXPECT_EQ(last["completedBytes"], 0);
}

TEST_F(ProgressTrackerTest, unforced_reports_are_spaced_150_ms_across_clones_and_forced_ones_always_go_out)
{
    auto const tracker = make_tracker(100);
    auto const clone = clone_progress_tracker(tracker);
    ASSERT_TRUE(report_transfer_progress(tracker, 1, "first", ReportMode::throttled));
    time.advance(100ms);
    ASSERT_TRUE(report_transfer_progress(clone, 1, "dropped", ReportMode::throttled));
    ASSERT_TRUE(report_transfer_progress(clone, 0, "forced", ReportMode::forced));
    // This is 249 ms after "first" but only 149 ms after "forced", so a forced report also
    // restarts the spacing.
    time.advance(149ms);
    ASSERT_TRUE(report_transfer_progress(tracker, 1, "dropped", ReportMode::throttled));
    time.advance(1ms);
    ASSERT_TRUE(report_transfer_progress(tracker, 1, "spaced", ReportMode::throttled));

    std::vector<std::string> messages;
    for (auto const& payload : emitter->payloads())
        messages.push_back(payload["message"]);
    EXPECT_EQ(messages, (std::vector<std::string> { "first", "forced", "spaced" }));
    // Dropped events still count their bytes.
    EXPECT_EQ(emitter->payloads().back()["completedBytes"], 4);
}

TEST_F(ProgressTrackerTest, hash_reports_name_the_file_and_are_spaced_250_ms_unless_forced)
{
    FileCheckProgress const file { clone_progress_tracker(make_tracker(4'000'000)), "Tervak/Content/a.pak", 2,
        5, 3'000'000 };
    ASSERT_TRUE(report_hash_progress(file, 1'048'576, ReportMode::throttled));
    time.advance(249ms);
    // 249 ms would be enough for a block report, whose spacing is 150 ms; hash reports have the
    // wider one. The byte value is the position in the file and not an addition, so the last
    // report shows 3 of 3.
    ASSERT_TRUE(report_hash_progress(file, 2'000'000, ReportMode::throttled));
    ASSERT_TRUE(report_hash_progress(file, 3'000'000, ReportMode::forced));

    auto const payloads = emitter->payloads();
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(payloads[0]["message"], "Проверка файла 2/5: Tervak/Content/a.pak (1 МБ / 3 МБ)");
    EXPECT_EQ(payloads[1]["message"], "Проверка файла 2/5: Tervak/Content/a.pak (3 МБ / 3 МБ)");
    EXPECT_EQ(payloads[1]["phase"], "checking_files");
    EXPECT_EQ(payloads[1]["completedBytes"], 0); // hashing moves no counter
}

TEST_F(ProgressTrackerTest, checking_and_download_reports_count_through_any_clone_and_cap_at_the_total)
{
    auto const tracker = make_tracker(100, ProgressWorkflow::update);
    auto const clone = clone_progress_tracker(tracker);
    ASSERT_TRUE(report_checking_progress(clone, 30, "Проверен файл 1/2: a"));
    // Resuming with no new bytes still sends an event, with a speed of 0 and no remaining time, as
    // nothing can be estimated from it.
    ASSERT_TRUE(report_download_progress(tracker, 0, "Возобновление загрузки файла 2/2: b"));
    ASSERT_TRUE(report_download_progress(tracker, 90, "Возобновление загрузки файла 2/2: b"));
    // The counter itself is not capped and holds 30 + 90 = 120; only the event below is cut to 100
    // bytes and 100 percent. All three events go out at the same instant, so these reports are not
    // spaced.
    EXPECT_EQ(tracker.completed_bytes(), 120u);

    auto const payloads = emitter->payloads();
    EXPECT_EQ(emitter->events()[0].text,
        R"({"phase":"checking_files","progress":30.0,"message":"Проверен файл 1/2: a","workflow":"update",)"
        R"("stage":"files","stageIndex":2,"stageCount":3,"activity":"reconciling_files","indeterminate":false,)"
        R"("completedBytes":30,"totalBytes":100})");
    EXPECT_EQ(payloads[1]["speedBytesPerSecond"], 0);
    EXPECT_FALSE(payloads[1].contains("estimatedRemainingSeconds"));
    EXPECT_EQ(payloads[2]["progress"], 100.0);
    EXPECT_EQ(payloads[2]["completedBytes"], 100);
}

TEST_F(ProgressTrackerTest, clones_reporting_from_three_threads_lose_no_byte_and_raise_each_goal_once)
{
    std::mutex mutex;
    std::vector<std::string> goals;
    auto const tracker = attach_goal_handle(make_tracker(3 * 10'000), [&](std::string_view goal) {
        // The goals may be raised on any of the three threads, and the vector cannot take
        // insertions from several at once.
        std::lock_guard const lock(mutex);
        goals.emplace_back(goal);
    });
    std::vector<std::thread> jobs;
    // Each thread owns a clone made before it starts, yet all of them add to one counter. Lost
    // updates would leave it below 30000.
    for (int job = 0; job < 3; ++job)
        jobs.emplace_back([clone = clone_progress_tracker(tracker)] {
            for (int block = 0; block < 10'000; ++block)
                EXPECT_TRUE(report_transfer_progress(clone, 1, "m", ReportMode::throttled));
        });
    for (auto& job : jobs)
        job.join();
    EXPECT_EQ(tracker.completed_bytes(), 30'000u);
    std::sort(goals.begin(), goals.end()); // jobs may raise theirs in either order
    EXPECT_EQ(goals, (std::vector<std::string> { "GameDownload25", "GameDownload50", "GameDownload75" }));
}

TEST_F(
    ProgressTrackerTest, events_from_three_threads_leave_in_the_order_of_their_counts_and_none_forced_is_lost)
{
    constexpr int reports = 1000;
    auto const tracker = make_tracker(3 * reports * 10);
    std::vector<std::thread> jobs;
    // Only the first two jobs move the counter, by 10000 bytes each; the hash job sends events
    // that carry whatever the count is at that moment.
    for (int job = 0; job < 3; ++job)
        jobs.emplace_back([clone = clone_progress_tracker(tracker), job] {
            FileCheckProgress const file { clone, "a", 1, 1, 10 };
            for (int report = 0; report < reports; ++report) {
                // Each job reports as the file jobs do: a count, a hash and a block.
                auto const sent = job == 0 ? report_checking_progress(clone, 10, "Проверен файл")
                    : job == 1 ? report_transfer_progress(clone, 10, "Загрузка файла", ReportMode::forced)
                               : report_hash_progress(file, 5, ReportMode::forced);
                EXPECT_TRUE(sent);
            }
        });
    for (auto& job : jobs)
        job.join();

    auto const payloads = emitter->payloads();
    EXPECT_EQ(payloads.size(), 3u * reports);
    std::size_t back = 0;
    // Compares each event with the one before it. If a count were taken and its event sent as two
    // separate steps, another thread could slip in between and a smaller count would arrive after
    // a larger one.
    for (std::size_t i = 1; i < payloads.size(); ++i)
        back += payloads[i]["completedBytes"] < payloads[i - 1]["completedBytes"]
            || payloads[i]["progress"] < payloads[i - 1]["progress"];
    EXPECT_EQ(back, 0u) << "events going back";
    // Two of the three jobs count, so the last event shows 20000 of 30000 bytes, even if it came
    // from the hash job.
    EXPECT_EQ(payloads.back()["completedBytes"], 3 * reports * 10 * 2 / 3);
}
