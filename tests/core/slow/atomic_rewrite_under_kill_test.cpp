/*
 * Starts a child program over and over to rewrite one JSON record, kills it after a random wait in
 * the first 60 rounds, and reads the record after each round. The counter read in one round is the
 * lowest value accepted in the next, and the test ends when it reaches 1000.
 */
#include "core/atomic_json_file.h"
#include "platform/process.h"
#include "support/temporary_launcher_home.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <random>
#include <thread>

using namespace tervak;
namespace fs = std::filesystem;

namespace {

// The counter of a whole record; fails the test for a missing or torn one.
int whole_record_counter(fs::path const& target)
{
    std::ifstream stream(target, std::ios::binary);
    EXPECT_TRUE(stream.is_open()) << "the target went missing";
    // With exceptions turned off, text that does not parse gives a discarded value, which the next
    // lines turn into a test failure.
    auto const record = nlohmann::json::parse(stream, nullptr, false);
    EXPECT_FALSE(record.is_discarded()) << "the target is not JSON";
    // The expectations above do not stop the caller, but -1 is below any counter it holds, so its
    // ASSERT_GE ends the test.
    if (record.is_discarded() || !record.is_object())
        return -1;
    int const counter = record.at("counter").get<int>();
    // The payload follows from the counter, so parts of two records do not match: counter 27 needs
    // 65536 times "b", as 27 % 26 = 1.
    EXPECT_EQ(
        record.at("payload").get<std::string>(), std::string(65536, static_cast<char>('a' + counter % 26)));
    return counter;
}

} // namespace

TEST(AtomicRewriteUnderKill, a_writer_killed_at_random_moments_never_leaves_the_target_missing_or_torn)
{
    test::TemporaryFolder folder;
    auto const target = folder.path() / "launcher" / "game-update-transaction.json";
    ASSERT_TRUE(core::write_json_atomically(
        target, nlohmann::ordered_json { { "counter", 0 }, { "payload", std::string(65536, 'a') } }));

    auto const seed = std::random_device {}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay_microseconds(0, 15000);
    constexpr int rewrites = 1000;
    constexpr int kills = 60;

    int counter = 0;
    int killed = 0;
    for (int round = 0; counter < rewrites; ++round) {
        // Ends the test after 600 rounds if the counter stops rising.
        ASSERT_LT(round, 10 * kills) << "the writer makes no progress";
        auto child = platform::system_process_runner().start({ .program = TERVAK_JSON_REWRITER,
            .arguments = { target.string(), std::to_string(rewrites) },
            .output = platform::OutputHandling::inherit });
        ASSERT_TRUE(child) << child.error();
        if (round < kills) {
            std::this_thread::sleep_for(std::chrono::microseconds(delay_microseconds(random)));
            ASSERT_TRUE((*child)->kill());
        }
        auto const status = (*child)->wait();
        ASSERT_TRUE(status) << status.error();
        // A kill can come after the writer has finished; the status is then code 0 and the round
        // is not counted.
        killed += status->signal == SIGKILL;
        ASSERT_TRUE(status->signal == SIGKILL || status->code == 0) << "the writer failed on its own";

        int const now = whole_record_counter(target);
        ASSERT_GE(now, counter) << "an older record came back";
        counter = now;
    }
    EXPECT_EQ(counter, rewrites);
    EXPECT_GT(killed, kills / 2) << "too few kills landed while the writer ran";
    EXPECT_FALSE(fs::exists(target.parent_path() / "game-update-transaction.tmp"));
}
