/*
 * Checks how the speed limit setting is converted and how pace_block delays each block to keep to
 * it. The limit is global, and simultaneous blocks share it by queuing one behind the other. The
 * tests run on fake clocks, so waits of many seconds take no real time and can be compared
 * exactly.
 */
#include "game/download_pacing.h"
#include "progress_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <thread>

using namespace tervak::game;
using namespace std::chrono_literals;
using tervak::test::DownloadFlagsCleared;
using tervak::test::FakeTime;
using tervak::test::ManualTime;

namespace {

class DownloadPacingTest : public ::testing::Test {
protected:
    // The limit would otherwise carry over to later tests; nullopt sets it back to 0, which means
    // unlimited.
    ~DownloadPacingTest() override { apply_download_speed_limit(std::nullopt); }

    DownloadFlagsCleared flags;
};

} // namespace

TEST_F(DownloadPacingTest, the_setting_becomes_bytes_per_second_with_the_largest_setting_meaning_unlimited)
{
    struct Case {
        std::optional<std::uint64_t> kilobytes_per_second;
        std::uint64_t bytes_per_second;
    };
    // Exactly 1'048'576 means unlimited, not everything from there up. At 2^54 the product with
    // 1024 would be 2^64, one more than fits, so it saturates instead of wrapping to 0, which
    // would lift the limit.
    Case const cases[] = {
        { std::nullopt, 0 },
        { 1, 1024 },
        { 1'048'575, 1'073'740'800 },
        { 1'048'576, 0 },
        { (std::uint64_t { 1 } << 54) - 1, std::numeric_limits<std::uint64_t>::max() - 1023 },
        { std::uint64_t { 1 } << 54, std::numeric_limits<std::uint64_t>::max() },
    };
    for (auto const& c : cases) {
        apply_download_speed_limit(c.kilobytes_per_second);
        EXPECT_EQ(DOWNLOAD_SPEED_LIMIT.load(), c.bytes_per_second);
    }
}

// Runs one download thread per block size on manual time, every one starting
// at the same instant, and answers when each one's pace_block returned.
template<std::size_t N>
std::array<std::chrono::nanoseconds, N> pace_together(ManualTime& time, std::array<std::uint64_t, N> sizes)
{
    std::array<std::chrono::nanoseconds, N> returned_at {};
    std::array<std::thread, N> downloads;
    for (std::size_t i = 0; i < N; ++i) {
        // Entered here and not inside the thread, so that the clock already counts a thread that
        // has yet to start and does not move on without it.
        time.enter();
        downloads[i] = std::thread([&, i] {
            EXPECT_TRUE(pace_block(sizes[i], time.timing()));
            // Read before leave, since the clock may advance as soon as this thread no longer
            // counts.
            returned_at[i] = time.since_start();
            time.leave();
        });
    }
    while (time.advance_when_all_sleep()) { }
    for (auto& download : downloads)
        download.join();
    return returned_at;
}

TEST_F(DownloadPacingTest,
    two_blocks_of_4096_bytes_arriving_together_at_1_kib_per_second_return_at_4_and_8_seconds)
{
    ManualTime time;
    apply_download_speed_limit(1, time);
    auto returned_at = pace_together<2>(time, { 4096, 4096 });
    // Either thread may be served first. At 1024 bytes per second 4096 bytes take 4 seconds, and
    // the other block waits behind them until 8.
    std::sort(returned_at.begin(), returned_at.end());
    EXPECT_EQ(returned_at[0], 4s);
    EXPECT_EQ(returned_at[1], 8s);
}

TEST_F(DownloadPacingTest, idle_time_earns_no_credit)
{
    ManualTime time;
    apply_download_speed_limit(1, time);
    EXPECT_EQ(pace_together<1>(time, { 4096 })[0], 4s);
    // Ten idle seconds later the next block is paced from its own arrival.
    time.enter();
    std::thread idle([&] {
        time.sleep_for(10s);
        time.leave();
    });
    while (time.advance_when_all_sleep()) { }
    idle.join();
    // The first block ended at 4 seconds and the idle time at 14; 2048 bytes add 2 more. Had the
    // idle time earned credit, the block would return at 14.
    EXPECT_EQ(pace_together<1>(time, { 2048 })[0], 16s);
}

TEST_F(DownloadPacingTest, a_new_limit_does_not_shorten_a_running_wait_and_the_next_block_uses_it)
{
    FakeTime time;
    apply_download_speed_limit(1, time);
    time.on_sleep = [&](std::size_t sleeps) {
        if (sleeps == 1)
            apply_download_speed_limit(1024, time); // 1 MiB/s while the first block waits
    };
    ASSERT_TRUE(pace_block(4096, time.timing()));
    EXPECT_EQ(time.since_start(), 4s);
    // At the new limit 4096 bytes take 4096 / 1'048'576 of a second, which is 3'906'250 ns.
    ASSERT_TRUE(pace_block(4096, time.timing()));
    EXPECT_EQ(time.since_start(), 4s + 3'906'250ns);
}

TEST_F(DownloadPacingTest, an_empty_block_or_no_limit_is_never_paced)
{
    FakeTime time;
    apply_download_speed_limit(1, time);
    ASSERT_TRUE(pace_block(0, time.timing()));
    apply_download_speed_limit(1'048'576, time);
    ASSERT_TRUE(pace_block(1 << 20, time.timing()));
    EXPECT_TRUE(time.sleeps().empty());
}

TEST_F(DownloadPacingTest, a_cancel_ends_a_paced_wait_within_one_poll)
{
    FakeTime time;
    apply_download_speed_limit(1, time);
    time.on_sleep = [](std::size_t sleeps) {
        if (sleeps == 10)
            DOWNLOAD_CANCELLED.store(true);
    };
    EXPECT_EQ(pace_block(4096, time.timing()).error(), DOWNLOAD_CANCELLED_TEXT);
    // The wait is slept in polls of 50 ms, so the cancel during the tenth ends it after 500 ms of
    // the 4 seconds due.
    EXPECT_EQ(time.sleeps(), std::vector<std::chrono::nanoseconds>(10, 50ms));
}
