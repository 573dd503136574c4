/*
 * Checks what get_launcher_state answers for different mixes of stored state, files on disk and
 * sign-in. A test arranges a temporary home, asks for the state once and compares phase, version
 * and message. Asking is not a pure read: it can adopt a game it finds, forget one that is gone
 * and save the result, so several tests load the stored state again afterwards. That save is also
 * why one test runs answers and a setter side by side.
 */
#include "commands/launcher_settings.h"
#include "commands/launcher_state.h"

#include "account/auth_credentials.h"
#include "core/data_folder.h"
#include "core/persisted_state_store.h"
#include "game/download_flags.h"
#include "game/game_manifest.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"
#include "json/write.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

using namespace tervak;
namespace fs = std::filesystem;

namespace {

// Relative to the folder that place_game is given, with forward slashes as the manifest and the
// stored state have them.
std::string const shipping = "Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe";

// A launcher home whose install folder is `games`, so the game folder is
// games/tervak.
struct StateHome {
    fs::path install_dir() const { return home.root() / "games"; }
    fs::path game_dir() const { return install_dir() / "tervak"; }

    // Loads, changes and saves, so fields stored earlier, such as the sign-in, survive. The given
    // change runs last and can override the two defaults set here. The folder is only recorded,
    // not created.
    void save(std::function<void(core::PersistedState&)> const& change)
    {
        auto state = core::load_persisted_state();
        ASSERT_TRUE(state) << state.error();
        state->install_dir = install_dir().string();
        state->setup_completed = true;
        change(*state);
        ASSERT_TRUE(core::save_persisted_state(*state));
    }

    void sign_in() { ASSERT_TRUE(account::set_mock_auth("Player", "token-1")); }

    void place_game(fs::path const& folder) { test::write_fixture_file(folder, shipping, "exe"); }

    // Writes a manifest with no more than a version and an executable, where the launcher looks
    // for the installed one. Without it a game in the folder is known only as "external".
    void write_installed_manifest(std::string const& version)
    {
        game::GameManifest manifest;
        manifest.game_version = version;
        manifest.executable = shipping;
        auto const path = core::installed_manifest_path();
        ASSERT_TRUE(path);
        test::write_fixture_file(
            path->parent_path(), path->filename().string(), game::game_manifest_to_json(manifest).dump());
    }

    commands::LauncherState state()
    {
        auto answer = commands::get_launcher_state();
        EXPECT_TRUE(answer) << answer.error();
        // A failed call is recorded by the line above and then answered with a default state, so
        // the test goes on to its own checks instead of reading a missing value.
        return answer.value_or(commands::LauncherState {});
    }

    test::TemporaryLauncherHome home;
};

TEST(LauncherState, a_first_start_beside_an_installed_game_adopts_it_as_external)
{
    StateHome t;
    // The game lies beside the launcher's executable and no state has been saved, which is the
    // position of a first start.
    t.place_game(t.home.exe_dir() / "tervak");

    auto const answer = t.state();

    // The phase stays unauthorized because nobody is signed in, yet the game below is adopted all
    // the same: the two are decided apart.
    EXPECT_EQ(answer.phase, "unauthorized");
    EXPECT_EQ(answer.message, "Необходима авторизация");
    EXPECT_EQ(answer.installed_version, "external");
    EXPECT_EQ(answer.current_path, (t.home.exe_dir() / "tervak").string());
    EXPECT_TRUE(answer.setup_completed);
    auto const saved = core::load_persisted_state();
    ASSERT_TRUE(saved);
    // The install folder is the one that holds tervak, not the game folder itself.
    EXPECT_EQ(saved->install_dir, t.home.exe_dir().string());
}

TEST(LauncherState, phases_follow_the_game_folder_the_installed_manifest_and_the_sign_in)
{
    // One arrangement of a signed-in home and the answer it must give; no version means that none
    // may be reported.
    struct Case {
        char const* name;
        std::function<void(StateHome&)> arrange;
        char const* phase;
        std::optional<std::string> version;
        char const* message;
    };
    std::vector<Case> const cases {
        { "an installation recorded elsewhere is cleared",
            [](StateHome& t) {
                // A complete game, but outside games/tervak. The recorded path must not count when
                // the install folder points somewhere else.
                t.place_game(t.home.root() / "elsewhere" / "tervak");
                t.save([&](core::PersistedState& s) {
                    s.installed_version = "1.0";
                    s.current_path = (t.home.root() / "elsewhere" / "tervak").string();
                });
            },
            "not_installed", std::nullopt, "Игра не установлена" },
        { "the installed manifest's version replaces external",
            [](StateHome& t) {
                t.place_game(t.game_dir());
                t.write_installed_manifest("2.0");
                // "external" stands for an unknown version, so it gives way once the manifest
                // names one, here 2.0.
                t.save([](core::PersistedState& s) { s.installed_version = "external"; });
            },
            "ready", "2.0", "Готово к запуску" },
        { "a game found in the folder is adopted",
            [](StateHome& t) {
                t.place_game(t.game_dir());
                t.save([](core::PersistedState&) {});
            },
            "ready", "external", "Готово к запуску" },
        { "a deleted executable forgets the installation",
            [](StateHome& t) {
                // The game folder is there but its executable is not, so the recorded 1.0 cannot
                // be launched and is dropped.
                fs::create_directories(t.game_dir());
                t.save([&](core::PersistedState& s) {
                    s.installed_version = "1.0";
                    s.current_path = t.game_dir().string();
                });
            },
            "not_installed", std::nullopt, "Игра не установлена" },
        { "a deleted executable with a staged update is a paused installation",
            [](StateHome& t) {
                // The same position as the case before, plus a staging folder. That folder alone
                // turns "not installed" into an installation that can be resumed.
                fs::create_directories(t.game_dir() / ".tervak-update" / "1.0-abc" / "staging");
                t.save([&](core::PersistedState& s) {
                    s.installed_version = "1.0";
                    s.current_path = t.game_dir().string();
                });
            },
            "installation_paused", std::nullopt, "Установка игры не завершена" },
        { "a running cleanup hides the paused installation",
            [](StateHome& t) {
                fs::create_directories(t.game_dir() / ".tervak-update" / "1.0-abc" / "staging");
                t.save([](core::PersistedState&) {});
                // While a cleanup runs, the staging folder is about to go, so it must not be
                // offered for resuming.
                game::DOWNLOAD_CLEANUP_RUNNING = true;
            },
            "not_installed", std::nullopt, "Игра не установлена" },
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        StateHome fresh;
        // Signing in comes before the arrangement, and save loads what is stored, so the sign-in
        // is kept. Signed out, each case would answer "unauthorized".
        fresh.sign_in();
        test_case.arrange(fresh);

        auto const answer = fresh.state();
        // The flag is shared by the whole process; it is lowered before the checks so that it
        // cannot reach the next case.
        game::DOWNLOAD_CLEANUP_RUNNING = false;

        EXPECT_EQ(answer.phase, test_case.phase);
        EXPECT_EQ(answer.installed_version, test_case.version);
        EXPECT_EQ(answer.message, test_case.message);
        EXPECT_TRUE(answer.is_authenticated);
    }
}

// The debug-QA local source: a folder that already holds the game.
TEST(LauncherState, the_local_source_answers_for_its_folder_and_saves_what_it_found)
{
    // The flags say what the home holds, the rest what must be answered.
    struct Case {
        char const* name;
        bool with_game;
        bool with_folder;
        bool signed_in;
        char const* phase;
        std::optional<std::string> version;
        char const* message;
    };
    // With no folder chosen there is nothing to look at, so the stored 9.9 stands and counts as
    // ready. Signed out, the phase changes but the version found is still "local".
    Case const cases[] = {
        { "the folder holds the game", true, true, true, "ready", "local",
            "Локальная игра готова к запуску" },
        { "the folder holds no game", false, true, true, "not_installed", std::nullopt,
            "В выбранной папке не найдена игра" },
        { "no folder keeps what is stored", false, false, true, "ready", "9.9",
            "Локальная игра готова к запуску" },
        { "signed out", true, true, false, "unauthorized", "local", "Необходима авторизация" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StateHome t;
        if (c.signed_in)
            t.sign_in();
        auto const folder = t.home.root() / "local game";
        fs::create_directories(folder);
        if (c.with_game)
            t.place_game(folder);
        t.save([&](core::PersistedState& s) {
            s.debqa = true;
            s.game_source = core::GameSource::Local;
            // Neither value could come from looking at the folder, so the checks below can tell a
            // kept field from one written anew.
            s.installed_version = "9.9";
            s.executable = "Other.exe";
            if (c.with_folder)
                s.local_game_dir = folder.string();
        });

        auto const answer = t.state();

        EXPECT_EQ(answer.phase, c.phase);
        EXPECT_EQ(answer.installed_version, c.version);
        EXPECT_EQ(answer.message, c.message);
        auto const stored = core::load_persisted_state();
        ASSERT_TRUE(stored) << stored.error();
        EXPECT_EQ(stored->installed_version, c.version);
        // A game found stores its folder and its executable relative to it. A folder without one
        // clears the path and puts back the default executable, which is one Tervak longer. No
        // folder leaves "Other.exe" alone.
        if (c.with_folder && c.with_game) {
            EXPECT_EQ(stored->current_path, folder.string());
            EXPECT_EQ(stored->executable, shipping);
        } else if (c.with_folder) {
            EXPECT_FALSE(stored->current_path);
            EXPECT_EQ(stored->executable, "Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe");
        } else {
            EXPECT_EQ(stored->executable, "Other.exe");
        }
    }
}

// get_launcher_state saves on every call that finds the installed game; a
// setting saved between its load and its save must not be undone by it.
TEST(LauncherState, a_setting_saved_while_answers_are_built_stays_saved)
{
    StateHome t;
    t.sign_in();
    t.place_game(t.game_dir());
    // With the manifest and the game in place each answer finds the installation, and so takes the
    // path that saves.
    t.write_installed_manifest("2.0");
    t.save([](core::PersistedState&) {});
    std::atomic<bool> done { false };
    // Asks without pause on a second thread, so that some of its loads and saves fall on both
    // sides of the setter's save.
    std::thread answering([&] {
        while (!done)
            (void)commands::get_launcher_state();
    });
    int reverted = 0;
    for (int round = 0; round < 40; ++round) {
        // Alternates so that each round is a real change; an answer that saved an older state
        // would bring back the other value.
        auto const wanted = round % 2 == 0 ? core::CloseAction::Exit : core::CloseAction::MinimizeToTray;
        ASSERT_TRUE(commands::set_close_action(wanted));
        // Long enough for answers that loaded before the change to save.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        auto const stored = core::load_persisted_state();
        ASSERT_TRUE(stored) << stored.error();
        // Adds 1 for each round in which the setting was lost, so the total must be 0 over 40
        // rounds.
        reverted += stored->close_action != wanted;
    }
    // The loop ends only on this flag, so it must be set before the join.
    done = true;
    answering.join();
    EXPECT_EQ(reverted, 0);
    // The answers themselves must still work after the contest, with the version from the
    // manifest.
    EXPECT_EQ(t.state().installed_version, "2.0");
}

TEST(LauncherState, signed_out_is_unauthorized_whatever_is_installed)
{
    StateHome t;
    t.place_game(t.game_dir());
    t.save([](core::PersistedState&) {});

    auto const answer = t.state();

    EXPECT_EQ(answer.phase, "unauthorized");
    EXPECT_FALSE(answer.is_authenticated);
    // There is a game but no manifest, so it is adopted as "external" even though the phase does
    // not show it.
    EXPECT_EQ(answer.installed_version, "external");
}

TEST(LauncherState, a_first_answer_on_an_empty_home_has_the_twelve_keys_in_order)
{
    StateHome t;
    auto const text = json::to_compact(commands::serialize_launcher_state(t.state()));
    // Compared as one string because the order of the keys counts as well as their values. Nothing
    // was saved before, so these are the defaults, with absent values written as null and not left
    // out.
    EXPECT_EQ(text,
        "{\"phase\":\"unauthorized\",\"installedVersion\":null,\"currentPath\":null,\"isAuthenticated\":"
        "false,"
        "\"setupCompleted\":false,\"debqaEnabled\":false,\"debqaIgnoreManifestExecutable\":false,"
        "\"debqaCheckUpdates\":false,\"oauthEnvironment\":\"stage-4\",\"oauthEnvironmentSelectionRequired\":"
        "false,"
        "\"gameSource\":\"release\",\"message\":\"Необходима авторизация\"}");
}

} // namespace
