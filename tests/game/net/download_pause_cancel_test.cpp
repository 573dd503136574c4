/*
 * Pauses and cancels downloads while they run and checks how soon they react and what stays on
 * disk. Each test starts the download on a worker thread, polls the partial file, the request log
 * or a flag until the wanted moment has come, and then sets the process-wide pause or cancel flag.
 * Everything runs in real time, because reaction times are measured. The result and the end time
 * are plain members written by the worker, so a test may read them only after joining it.
 */
#include "game/net/download_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace tervak::game;
using namespace tervak::test;
using namespace std::chrono_literals;
using tervak::test::patterned_bytes;
using tervak::test::read_whole_file;
using tervak::test::write_fixture_file;
using ::testing::ElementsAre;
using Clock = std::chrono::steady_clock;

namespace {

// Polls `condition` every 10 ms for up to `limit`.
bool eventually(std::function<bool()> const& condition, std::chrono::milliseconds limit = 10s)
{
    // The steady clock keeps the deadline right when the system time is changed.
    auto const deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Polled from before the partial file exists, so a missing file counts as empty instead of
// throwing.
std::uintmax_t size_or_zero(std::filesystem::path const& path)
{
    std::error_code error;
    auto const size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// A download on a thread of its own, in real time, that notes when it ended.
class BackgroundDownload : public DownloadTest {
protected:
    void SetUp() override
    {
        DownloadTest::SetUp();
        use_real_time();
    }
    void TearDown() override
    {
        // A test that leaves early through a failed ASSERT has not joined its worker, and
        // destroying a joinable std::thread ends the process. The join comes before the base class
        // clears the flags and the speed limit the worker reads.
        if (worker.joinable())
            worker.join();
        DownloadTest::TearDown();
    }

    void start(std::string const& name, GameManifestFile const& file)
    {
        auto& shared = tracker_for(file.size);
        // The name and the entry are copied, because the references may end before the thread
        // does. The tracker is shared by reference and lives in the fixture, so tracker_for must
        // not be called again while the worker runs.
        worker = std::thread([this, name, file, &shared] {
            result = download_game_file(
                *emitter, client(), file, target(name), { .tracker = &shared }, environment());
            ended_at = Clock::now();
        });
    }

    // Cancels now and answers how long the download took to end.
    std::chrono::milliseconds cancel_and_time_the_end()
    {
        auto const cancelled_at = Clock::now();
        DOWNLOAD_CANCELLED.store(true);
        worker.join();
        // The worker took the end time itself, so the time the join needs to wake up is not
        // counted.
        return std::chrono::duration_cast<std::chrono::milliseconds>(ended_at - cancelled_at);
    }

    std::thread worker;
    tervak::Result<void> result;
    Clock::time_point ended_at;
};

} // namespace

TEST_F(BackgroundDownload, a_pause_drops_the_connection_and_the_resume_asks_for_the_rest_by_range)
{
    auto const bytes = patterned_bytes(2'000'000);
    auto const file = serve("a.pak", bytes);
    // At this rate the whole file takes five seconds, and the pause falls about half a second in.
    cdn().set_fault("/game/a.pak", { .drip_bytes_per_second = 400'000 });
    start("a.pak", file);
    ASSERT_TRUE(eventually([&] { return size_or_zero(partial("a.pak", file)) > 200'000; }));

    DOWNLOAD_PAUSED.store(true);
    ASSERT_TRUE(eventually([&] { return cdn().open_connections() == 0; }, 2s));
    // Read after the connection has closed; the second reading 300 ms later shows that nothing
    // more was written during the pause.
    auto const paused_at = size_or_zero(partial("a.pak", file));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(size_or_zero(partial("a.pak", file)), paused_at);

    // Cleared before the resume, so that the second request is not slowed down as well.
    cdn().clear_faults();
    DOWNLOAD_PAUSED.store(false);
    worker.join();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_whole_file(target("a.pak")), bytes);
    auto const seen = ranges("a.pak");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], "bytes=" + std::to_string(paused_at) + "-1999999");
    // A pause is not a failure: the new connection is not announced as a retry.
    EXPECT_THAT(messages(), ::testing::Not(::testing::Contains(::testing::StartsWith("Повторная попытка"))));
}

TEST_F(BackgroundDownload,
    a_cancel_during_the_transfer_ends_it_within_a_tenth_of_a_second_and_keeps_the_partial_file)
{
    auto const file = serve("a.pak", patterned_bytes(2'000'000));
    // Ten seconds for the whole file, so the cancel at about 100,000 bytes lands in the middle of
    // the transfer.
    cdn().set_fault("/game/a.pak", { .drip_bytes_per_second = 200'000 });
    start("a.pak", file);
    ASSERT_TRUE(eventually([&] { return size_or_zero(partial("a.pak", file)) > 100'000; }));

    EXPECT_LT(cancel_and_time_the_end(), 100ms);
    EXPECT_EQ(result.error(), DOWNLOAD_CANCELLED_TEXT);
    EXPECT_GT(size_or_zero(partial("a.pak", file)), 100'000u);
    EXPECT_FALSE(std::filesystem::exists(target("a.pak")));
}

TEST_F(BackgroundDownload,
    a_cancel_during_a_retry_wait_ends_it_within_a_tenth_of_a_second_and_keeps_the_partial_file)
{
    auto const file = serve("a.pak", patterned_bytes(1'000'000));
    cdn().set_fault("/game/a.pak", { .times = 1, .cut_after_bytes = 100'000 });
    // Set by the hook on the worker thread and polled on the test's thread, hence atomic.
    std::atomic<bool> waiting { false };
    emitter->on_emit = [&](RecordingEmitter::Event const& event) {
        if (event.payload["message"].get<std::string>().starts_with("Повторная попытка"))
            waiting.store(true);
    };
    start("a.pak", file);
    ASSERT_TRUE(eventually([&] { return waiting.load(); }));
    std::this_thread::sleep_for(300ms); // well inside the 1 s wait

    EXPECT_LT(cancel_and_time_the_end(), 100ms);
    EXPECT_EQ(result.error(), DOWNLOAD_CANCELLED_TEXT);
    EXPECT_EQ(size_or_zero(partial("a.pak", file)), 100'000u);
    // Still one request: the cancel ended the wait and no retry followed it.
    EXPECT_EQ(cdn().requests_for("/game/a.pak").size(), 1u);
}

TEST_F(BackgroundDownload,
    a_cancel_during_a_pacing_wait_ends_it_within_a_tenth_of_a_second_and_keeps_the_partial_file)
{
    auto const bytes = patterned_bytes(1'000'000);
    auto const file = serve("a.pak", bytes);
    auto const left_behind = partial("a.pak", file);
    write_fixture_file(left_behind.parent_path(), left_behind.filename().string(), bytes.substr(0, 1000));
    apply_download_speed_limit(1); // 1 KiB/s: the first block waits for many seconds
    start("a.pak", file);
    ASSERT_TRUE(eventually([&] { return !cdn().requests_for("/game/a.pak").empty(); }));
    // The request is logged before its answer has been read; the pause gives the first block time
    // to arrive and start its wait.
    std::this_thread::sleep_for(500ms);

    EXPECT_LT(cancel_and_time_the_end(), 100ms);
    EXPECT_EQ(result.error(), DOWNLOAD_CANCELLED_TEXT);
    // The block that was waiting is not written, so the partial file holds exactly the 1000 bytes
    // it began with.
    EXPECT_EQ(read_whole_file(left_behind), bytes.substr(0, 1000));
}
