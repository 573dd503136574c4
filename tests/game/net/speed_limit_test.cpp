/*
 * Measures the combined speed of three parallel downloads by watching their partial files grow. A
 * second thread runs the manifest check while the test thread sums the partial sizes about every
 * 20 ms, then cancels and joins. The samples are then tested twice, for the mean over ten seconds
 * and for the peak in one-second windows.
 */
#include "game/manifest_file_check.h"
#include "game/net/download_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace tervak::game;
using namespace tervak::test;
using namespace std::chrono_literals;
using tervak::test::patterned_bytes;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double mebibyte = 1024.0 * 1024.0;

// One reading: the time since the start and the bytes of the three partial files together.
struct Sample {
    double seconds;
    double bytes;
};

} // namespace

// The limit holds for all downloads of the process together: three files at
// a time share one megabyte per second.
TEST_F(DownloadTest, a_limit_of_one_megabyte_per_second_holds_for_three_parallel_downloads_together)
{
    use_real_time();
    GameManifest target;
    target.game_version = "1";
    // Three files of 5 MiB hold 15 MiB, more than the 12.5 s of sampling can fetch at the limit.
    // At an even share each reaches about 4.2 MiB, so none is finished and renamed, which would
    // make its partial drop out of the sum.
    for (auto const* name : { "a.pak", "b.pak", "c.pak" })
        target.files.push_back(
            serve(name, patterned_bytes(5 * 1024 * 1024, static_cast<std::uint32_t>(name[0]))));
    auto const staging = folder.path() / "staging";
    std::vector<std::filesystem::path> partials;
    for (auto const& file : target.files)
        partials.push_back(staging / (file.path + ".partial." + file.sha256.substr(0, 16)));

    // The value counts KiB per second: 1024 is the 1 MiB per second tested below.
    apply_download_speed_limit(1024);
    auto const started = Clock::now();
    tervak::Result<void> result;
    std::thread check([&] {
        FileSyncRun const run {
            .game_dir = folder.path() / "game", .staging_dir = staging, .target = target
        };
        result = check_manifest_files(run,
            { .window = emitter,
                .environment = { .download = environment(), .client = { .ca_file = cdn().ca_file() } } });
    });
    std::vector<Sample> samples;
    while (Clock::now() - started < 12'500ms) {
        double written = 0;
        for (auto const& path : partials) {
            std::error_code error;
            auto const size = std::filesystem::file_size(path, error);
            // A partial that has not been created yet counts as zero.
            written += error ? 0.0 : static_cast<double>(size);
        }
        samples.push_back({ std::chrono::duration<double>(Clock::now() - started).count(), written });
        std::this_thread::sleep_for(20ms);
    }
    DOWNLOAD_CANCELLED.store(true);
    // The thread writes result and uses locals by reference, so it must be joined before the
    // result is read.
    check.join();
    // The cancel text also confirms that the downloads were still running at the end of the
    // sampling.
    EXPECT_EQ(result.error(), DOWNLOAD_CANCELLED_TEXT);

    // Samples are in time order, so this finds the first one at or after the given time, or the
    // last one when the time lies beyond them.
    auto const at = [&](double seconds) {
        for (auto const& sample : samples)
            if (sample.seconds >= seconds)
                return sample;
        return samples.back();
    };
    // The first two seconds are left out so that the start does not distort the mean.
    auto const from = at(2.0);
    auto const to = at(12.0);
    double const mean = (to.bytes - from.bytes) / (to.seconds - from.seconds);
    EXPECT_NEAR(mean / mebibyte, 1.0, 0.05);
    for (auto const& start : samples) {
        // A window starting at 11 s ends at 12 s, still inside the sampled time. Later starts
        // could fall back to the last sample and cover less than a second.
        if (start.seconds < 2.0 || start.seconds > 11.0)
            continue;
        auto const end = at(start.seconds + 1.0);
        EXPECT_LE((end.bytes - start.bytes) / mebibyte, 1.2)
            << "in the second from " << start.seconds << " s";
    }
}
