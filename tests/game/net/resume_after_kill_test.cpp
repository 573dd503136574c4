/*
 * Starts a helper program that downloads one file, kills it partway and runs the same command
 * again. The partial file left on disk is the state that links the two runs. The server's record
 * of requested ranges shows that the second run asked for the remaining bytes and did not start
 * over.
 */
#include "game/net/download_fixture.h"
#include "support/test_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/wait.h>

using namespace tervak::test;
using namespace std::chrono_literals;
using tervak::test::patterned_bytes;
using tervak::test::read_whole_file;
using ::testing::ElementsAre;

TEST_F(DownloadTest, a_download_killed_mid_body_resumes_at_the_partial_length_when_started_again)
{
    auto const bytes = patterned_bytes(3'000'000);
    auto const file = serve("resumed.pak", bytes);
    // The whole body would take 6 s at this rate. The 400,000 bytes awaited below arrive after
    // about 0.8 s, which leaves ample time to kill the helper mid-body.
    cdn().set_fault("/game/resumed.pak", { .drip_bytes_per_second = 500'000 });
    std::vector<std::string> const run { TERVAK_DOWNLOAD_HELPER, file.url, target("resumed.pak").string(),
        std::to_string(file.size), file.sha256, cdn().ca_file().string() };
    auto const log = folder.path() / "helper.log";

    auto const first = tervak::test::start_program(run, log);
    auto const left_behind = partial("resumed.pak", file);
    auto const deadline = std::chrono::steady_clock::now() + 10s;
    std::error_code error;
    // While the file does not exist yet, file_size returns the largest possible value, so the
    // comparison alone would end the loop. The error test, evaluated after the call, keeps it
    // waiting.
    while (std::filesystem::file_size(left_behind, error) < 400'000 || error) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << read_whole_file(log);
        std::this_thread::sleep_for(10ms);
    }
    ::kill(first, SIGKILL);
    int status = 0;
    ::waitpid(first, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Measured after waitpid has reaped the helper, when it can write no more. A length taken
    // earlier could differ from where the second run resumes.
    auto const length = std::filesystem::file_size(left_behind);
    ASSERT_LT(length, bytes.size());

    cdn().clear_faults();
    EXPECT_EQ(tervak::test::run_program(run, log), 0) << read_whole_file(log);
    // Range ends are inclusive, so 3,000,000 bytes end at 2999999. A partial of 410,000 bytes
    // would give a second range of bytes=410000-2999999.
    EXPECT_THAT(ranges("resumed.pak"),
        ElementsAre("bytes=0-2999999", "bytes=" + std::to_string(length) + "-2999999"));
    EXPECT_EQ(read_whole_file(target("resumed.pak")), bytes);
    EXPECT_FALSE(std::filesystem::exists(left_behind));
}
