/*
 * Runs the command host as a separate process against a local CDN, then checks the permission bits
 * of what the runs left in the data folder. The runs share one temporary home, so each command
 * continues from the state the previous one saved.
 */
#include "support/cdn_test.h"
#include "support/file_mode.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"
#include "support/test_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using tervak::test::mode_of;
using tervak::test::ScopedUmask;

class PrivateDataFolder : public tervak::test::CdnTest {
protected:
    int host(std::string const& command, std::string const& arguments = "{}")
    {
        // The counter rises before use, so the first run writes host-1.log and no later run
        // overwrites it; last_output holds just the latest run's text.
        auto const output = home.root() / ("host-" + std::to_string(++runs) + ".log");
        int const code
            = tervak::test::run_program({ TERVAK_COMMAND_HOST, "--exe-dir", home.exe_dir().string(),
                                            "--ca-file", cdn().ca_file().string(), command, arguments },
                output);
        last_output = tervak::test::read_whole_file(output);
        return code;
    }

    tervak::test::TemporaryLauncherHome home;
    std::string last_output;
    int runs = 0;
};

TEST_F(PrivateDataFolder, the_data_folder_and_its_files_are_the_owners_only_under_a_permissive_umask)
{
    // Under 022 a plain create asking for 0666 gives 0644, and a folder asking for 0777 gives
    // 0755, so default modes would fail the checks below.
    ScopedUmask const permissive(022);
    fixture("/manifest.json", R"({"schemaVersion":1,"gameVersion":"1.0","files":[]})");

    // Has to come first: the state.json parsed below must already exist.
    ASSERT_EQ(host("set_mock_auth", R"({"userName":"Player","token":"token-1"})"), 0) << last_output;
    auto const state_path = home.data_dir() / "state.json";
    // Debug-QA mode turned on by hand, as testers do; the file keeps its mode.
    auto state = nlohmann::json::parse(tervak::test::read_whole_file(state_path));
    state["debqa"] = true;
    std::ofstream(state_path, std::ios::trunc) << state.dump(2);
    // A custom source keeps the manifest fetch, which the network log notes,
    // on the local CDN.
    ASSERT_EQ(
        host("select_game_source",
            R"({"selection":{"source":"custom","customUrl":")" + cdn().url("/manifest.json") + R"("}})"),
        0)
        << last_output;
    // Any exit code is accepted here; the checks below look at modes alone.
    host("install_or_update");
    ASSERT_EQ(host("start_yandex_login"), 0) << last_output;

    EXPECT_EQ(mode_of(home.data_dir()), 0700u);
    for (auto const* name : { "state.json", "debqa-network.log", "debqa-sensitive.log" })
        EXPECT_EQ(mode_of(home.data_dir() / name), 0600u) << name;
}

} // namespace
