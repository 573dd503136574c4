#include "core/debqa_log.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

#include <regex>

using namespace std::chrono_literals;
using tervak::core::is_debqa_enabled;
using tervak::core::log_debqa_network;
using tervak::core::log_debqa_sensitive;

namespace {

class DebqaLogs : public testing::Test {
protected:
    std::filesystem::path network_log() const { return home.data_dir() / "debqa-network.log"; }
    std::filesystem::path sensitive_log() const { return home.data_dir() / "debqa-sensitive.log"; }

    void write_state(std::string const& text) const
    {
        tervak::test::write_fixture_file(home.data_dir(), "state.json", text);
    }

    static std::string read(std::filesystem::path const& path) { return tervak::test::read_whole_file(path); }

    static std::uint64_t now() { return tervak::core::unix_seconds(std::chrono::system_clock::now()); }

    tervak::test::TemporaryLauncherHome home;
};

TEST_F(DebqaLogs, write_nothing_unless_the_state_file_says_debqa_true)
{
    std::optional<std::string> const states[]
        = { std::nullopt, "{}", R"({"debqa":false})", R"({"debqa":null})", R"({"debqa":true,"debqa":true})",
              "\xEF\xBB\xBF{\"debqa\":true}", R"({"debqa":"true"})" };
    for (auto const& state : states) {
        if (state)
            write_state(*state);
        EXPECT_FALSE(is_debqa_enabled()) << state.value_or("no file");
        log_debqa_network("GET", "https://cdn/m.json", 200, 1ms, "manifest");
        log_debqa_sensitive("Deep link received");
        EXPECT_FALSE(std::filesystem::exists(network_log())) << state.value_or("no file");
        EXPECT_FALSE(std::filesystem::exists(sensitive_log())) << state.value_or("no file");
    }
}

TEST_F(DebqaLogs, the_gate_reads_the_file_without_migrating_it)
{
    std::string const state = R"({"debqa":true,"manifestUrl":" ","mytrackerLvid":"x"})";
    write_state(state);
    EXPECT_TRUE(is_debqa_enabled());
    EXPECT_EQ(read(home.data_dir() / "state.json"), state);
}

TEST_F(DebqaLogs, network_lines_are_appended_one_per_call)
{
    write_state(R"({"debqa":true})");
    auto const before = now();
    log_debqa_network(
        "GET", "https://u:p@cdn.example/tervak/release/manifest.json?token=abc", 200, 1234567us, "manifest");
    log_debqa_network("GET", "https://cdn.example/m.json", std::nullopt, 30ms, "");
    auto const after = now();

    auto const text = read(network_log());
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match,
        std::regex(
            "([0-9]+) GET https://cdn.example/tervak/release/manifest.json 1234ms status=200 manifest\n"
            "([0-9]+) GET https://cdn.example/m.json 30ms status=error\n")))
        << text;
    for (std::size_t const index : { 1u, 2u }) {
        auto const time = std::stoull(match[index].str());
        EXPECT_GE(time, before);
        EXPECT_LE(time, after);
    }
}

TEST_F(DebqaLogs, diagnostics_blocks_are_appended_and_a_deleted_log_comes_back)
{
    write_state(R"({"debqa":true})");
    log_debqa_sensitive("MyTracker request\nPOST https://tracker");
    log_debqa_sensitive("Deep link received");
    EXPECT_TRUE(std::regex_match(read(sensitive_log()),
        std::regex("\n===== [0-9]+ =====\nMyTracker request\nPOST https://tracker\n"
                   "\n===== [0-9]+ =====\nDeep link received\n")))
        << read(sensitive_log());

    std::filesystem::remove(sensitive_log());
    log_debqa_sensitive("Again");
    EXPECT_TRUE(std::regex_match(read(sensitive_log()), std::regex("\n===== [0-9]+ =====\nAgain\n")));
}

} // namespace
