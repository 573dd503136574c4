// The end of the application as a quitting launcher brings it about: the
// long commands are stopped and waited for, against the local CDN.

#include "app/application.h"
#include "core/sha256_hex.h"
#include "game/download_flags.h"
#include "game/game_manifest.h"
#include "silent_front_end.h"
#include "support/cdn_test.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace tervak;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

std::string const pak_path = "Tervak/Content/Paks/main.pak";
std::string const pak_url_path = "/1.0/" + pak_path;
std::string const vc_redist = "Tervak/Engine/Extras/Redist/en-us/vc_redist.x64.exe";
constexpr std::uint64_t sent_before_stall = 100'000;
// Far above what stopping takes; a command that ignores the stop waits out
// the stall's two minutes.
constexpr auto generous_patience = 30s;

class ApplicationQuit : public test::CdnTest {
protected:
    void SetUp() override
    {
        CdnTest::SetUp();
        publish_game();
        // Every start of the game's runtime installer is found in place.
        auto const windows = home.root() / "windows";
        for (auto const* name : { "d3dcompiler_43.dll", "d3dx9_43.dll", "d3dx11_43.dll", "xinput1_3.dll",
                 "xaudio2_7.dll", "x3daudio1_7.dll", "xapofx1_5.dll" })
            test::write_fixture_file(windows, std::string("System32/") + name, "dll");
        home.environment().set("SystemRoot", windows.string());
    }

    void publish_game()
    {
        game::GameManifest manifest;
        manifest.game_version = "1.0";
        manifest.executable = "Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe";
        for (auto const& [path, bytes] : { std::pair { manifest.executable, test::patterned_bytes(4000) },
                 std::pair { pak_path, test::patterned_bytes(300'000) },
                 std::pair { vc_redist, std::string("#!/bin/sh\nexit 0\n") } }) {
            fixture("/1.0/" + path, bytes);
            manifest.files.push_back({ .path = path,
                .url = cdn().url("/1.0/" + path),
                .size = bytes.size(),
                .sha256 = core::sha256_hex(bytes),
                .chunk_size = 262144 });
        }
        fixture("/manifest.json", game::game_manifest_to_json(manifest).dump());
        home.environment().set("TERVAK_MANIFEST_URL", cdn().url("/manifest.json"));
    }

    std::unique_ptr<app::Application> start_application()
    {
        auto application = std::make_unique<app::Application>(
            front_end.desktop(), app::ApplicationSettings { .game_client = { .ca_file = cdn().ca_file() } });
        auto const signed_in
            = start(*application, "set_mock_auth", R"({"userName":"Player","token":"t"})").get();
        EXPECT_TRUE(signed_in.has_value()) << signed_in.error();
        return application;
    }

    // Starts a command; its answer comes through the future.
    static std::future<commands::CommandAnswer> start(
        app::Application& application, std::string const& name, std::string const& arguments = "{}")
    {
        auto answered = std::make_shared<std::promise<commands::CommandAnswer>>();
        auto answer = answered->get_future();
        application.dispatch(name, Json::parse(arguments),
            [answered](commands::CommandAnswer value) { answered->set_value(std::move(value)); });
        return answer;
    }

    // The partial download of the pak, once it holds what the CDN sent.
    std::optional<std::filesystem::path> stalled_partial() const
    {
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator entry(home.root(), error), end;
             !error && entry != end; entry.increment(error)) {
            if (entry->path().filename().string().starts_with("main.pak.partial.")
                && std::filesystem::file_size(entry->path(), error) == sent_before_stall)
                return entry->path();
        }
        return std::nullopt;
    }

    test::TemporaryLauncherHome home;
    test::FrontEnd front_end;
};

TEST_F(ApplicationQuit, stops_an_install_as_a_cancel_does_and_keeps_its_download_for_the_next_start)
{
    cdn().set_fault(pak_url_path,
        { .stall_after_bytes = sent_before_stall, .stall_seconds = 120, .stall_until_new_faults = true });
    auto application = start_application();
    auto install = start(*application, "install_or_update");
    std::optional<std::filesystem::path> partial;
    ASSERT_TRUE(test::wait_until([&] { return (partial = stalled_partial()).has_value(); }, 60s));

    EXPECT_TRUE(application->wind_down(generous_patience));
    auto const answer = install.get();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), game::DOWNLOAD_CANCELLED_TEXT);
    // Not the player's cancel: nothing removes what was downloaded.
    EXPECT_FALSE(game::DOWNLOAD_CLEANUP_RUNNING.load());
    std::error_code missing;
    EXPECT_EQ(std::filesystem::file_size(*partial, missing), sent_before_stall) << missing.message();
    application.reset();

    cdn().clear_faults();
    auto const requests_before = cdn().requests_for(pak_url_path).size();
    auto next_start = start_application();
    auto const installed = start(*next_start, "install_or_update").get();
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ((*installed)["phase"], "ready");
    auto const requests = cdn().requests_for(pak_url_path);
    ASSERT_GT(requests.size(), requests_before);
    for (auto i = requests_before; i < requests.size(); ++i)
        EXPECT_TRUE(requests[i].range
            && requests[i].range->starts_with("bytes=" + std::to_string(sent_before_stall) + "-"))
            << requests[i].range.value_or("no Range");
}

// A command that does not look at the stop holds the end only for the
// patience it is given; it still runs when the wind-down gives up on it.
TEST_F(ApplicationQuit, gives_up_on_a_command_that_does_not_stop_once_its_patience_is_over)
{
    cdn().set_fault("/launcher-manifest.json",
        { .stall_before_headers = true, .stall_seconds = 120, .stall_until_new_faults = true });
    home.environment().set("TERVAK_LAUNCHER_MANIFEST_URL", cdn().url("/launcher-manifest.json"));
    auto application = start_application();
    auto check = start(*application, "check_launcher_update");
    ASSERT_TRUE(test::wait_until([&] { return !cdn().requests_for("/launcher-manifest.json").empty(); }));

    EXPECT_FALSE(application->wind_down(200ms));
    EXPECT_EQ(check.wait_for(0s), std::future_status::timeout);
    // The stall ends, and with it the command, which the application's end
    // waits for.
    cdn().clear_faults();
    EXPECT_TRUE(application->wind_down(generous_patience));
    EXPECT_EQ(check.wait_for(0s), std::future_status::ready);
}

} // namespace
