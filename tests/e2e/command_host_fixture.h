#pragma once

// The command host run on a launcher home of its own against the local CDN,
// for the tests that drive the launcher from outside.

#include "core/persisted_state_store.h"
#include "core/sha256_hex.h"
#include "game/game_manifest.h"
#include "game/installed_manifest_save.h"
#include "support/cdn_test.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"
#include "support/test_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tervak::test {

using Json = nlohmann::ordered_json;

struct HostRun {
    int exit_code;
    std::vector<Json> events;
    std::optional<Json> answer;
    std::optional<std::string> failure;
};

inline std::string const shipping = "Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe";
inline std::string const vc_redist = "Tervak/Engine/Extras/Redist/en-us/vc_redist.x64.exe";

// `count` file paths in `folder`, "f10000" on, for a recorded game of many files.
inline std::vector<std::string> numbered_files(std::string const& folder, int count)
{
    std::vector<std::string> paths;
    for (int file = 0; file < count; ++file)
        paths.push_back(folder + "/f" + std::to_string(10000 + file));
    return paths;
}

// One version of the game as the CDN publishes it: each file's bytes by path.
struct PublishedGame {
    std::map<std::string, std::string> tree;
    tervak::game::GameManifest manifest;
};

class CommandHostTest : public tervak::test::CdnTest {
protected:
    // Runs the host on the launcher home; its JSON lines are read back, the
    // rest (standard error) is only kept for the failure message.
    HostRun host(std::string const& command, std::string const& arguments = "{}")
    {
        auto const output = host_output();
        return read_run(output, tervak::test::run_program(host_arguments(command, arguments), output));
    }

    std::filesystem::path host_output() { return home.root() / ("host-" + std::to_string(++runs) + ".log"); }

    HostRun read_run(std::filesystem::path const& output, int exit_code)
    {
        HostRun run { exit_code, {}, {}, {} };
        std::ifstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with('{'))
                continue;
            auto parsed = Json::parse(line);
            if (parsed.contains("event"))
                run.events.push_back(std::move(parsed));
            else if (parsed.contains("answer"))
                run.answer = parsed["answer"];
            else if (parsed.contains("failure"))
                run.failure = parsed["failure"].get<std::string>();
        }
        last_output = tervak::test::read_whole_file(output);
        return run;
    }

    std::vector<std::string> host_arguments(std::string const& command, std::string const& arguments = "{}")
    {
        return { TERVAK_COMMAND_HOST, "--exe-dir", home.exe_dir().string(), "--ca-file",
            cdn().ca_file().string(), command, arguments };
    }

    // A game of three files and the runtime installer the last stage runs,
    // published as /manifest.json; each version's files have bytes of their own.
    PublishedGame publish_version(std::string const& version)
    {
        auto const seed = static_cast<std::uint32_t>(std::hash<std::string> {}(version));
        return publish_tree(version,
            { { shipping, tervak::test::patterned_bytes(4000, seed) },
                { "Tervak/Content/Paks/main.pak", tervak::test::patterned_bytes(700'000, seed) },
                { vc_redist, "#!/bin/sh\nexit 0\n" } });
    }

    // `tree` published as that version's files and /manifest.json.
    PublishedGame publish_tree(std::string const& version, std::map<std::string, std::string> tree)
    {
        PublishedGame game;
        game.tree = std::move(tree);
        game.manifest.game_version = version;
        game.manifest.executable = shipping;
        for (auto const& [path, bytes] : game.tree) {
            fixture("/" + version + "/" + path, bytes);
            game.manifest.files.push_back({ .path = path,
                .url = cdn().url("/" + version + "/" + path),
                .size = bytes.size(),
                .sha256 = tervak::core::sha256_hex(bytes),
                .chunk_size = 262144 });
        }
        fixture("/manifest.json", tervak::game::game_manifest_to_json(game.manifest).dump());
        home.environment().set("TERVAK_MANIFEST_URL", cdn().url("/manifest.json"));
        return game;
    }

    std::map<std::string, std::string> publish_game() { return publish_version("1.0").tree; }

    // A system folder with the DirectX files, so the stage needs only the
    // game's own installer.
    void provide_directx()
    {
        auto const windows = home.root() / "windows";
        for (auto const* name : { "d3dcompiler_43.dll", "d3dx9_43.dll", "d3dx11_43.dll", "xinput1_3.dll",
                 "xaudio2_7.dll", "x3daudio1_7.dll", "xapofx1_5.dll" })
            tervak::test::write_fixture_file(windows, std::string("System32/") + name, "dll");
        home.environment().set("SystemRoot", windows.string());
    }

    // Signs the player in and installs the published game; answers the
    // game folder, or an empty path when that failed.
    std::filesystem::path sign_in_and_install()
    {
        provide_directx();
        EXPECT_EQ(host("set_mock_auth", R"({"userName":"Player","token":"token-1"})").exit_code, 0)
            << last_output;
        auto const install = host("install_or_update");
        EXPECT_EQ(install.exit_code, 0) << last_output;
        if (!install.answer || !(*install.answer)["currentPath"].is_string())
            return {};
        return (*install.answer)["currentPath"].get<std::string>();
    }

    // A game whose files are `paths` below `game_dir`, each holding its own
    // path, recorded as an install leaves it: the installed manifest, and the
    // state naming the game's version and folder. For the commands that only
    // remove what is installed, without a download first. Answers the manifest.
    tervak::game::GameManifest record_installed_game(
        std::filesystem::path const& game_dir, std::vector<std::string> const& paths)
    {
        tervak::game::GameManifest manifest;
        manifest.game_version = "1.0";
        manifest.executable = shipping;
        for (auto const& path : paths) {
            tervak::test::write_fixture_file(game_dir, path, path);
            manifest.files.push_back({ .path = path,
                .url = "https://cdn.test/" + path,
                .size = path.size(),
                .sha256 = tervak::core::sha256_hex(path),
                .chunk_size = std::nullopt });
        }
        auto const saved = tervak::game::save_installed_manifest(manifest);
        EXPECT_TRUE(saved) << saved.error();
        auto state = tervak::core::load_persisted_state();
        EXPECT_TRUE(state) << state.error();
        if (state) {
            state->installed_version = manifest.game_version;
            state->current_path = game_dir.string();
            state->install_dir = game_dir.parent_path().string();
            auto const state_saved = tervak::core::save_persisted_state(*state);
            EXPECT_TRUE(state_saved) << state_saved.error();
        }
        return manifest;
    }

    tervak::test::TemporaryLauncherHome home;
    std::string last_output;
    int runs = 0;
};

} // namespace tervak::test
