/*
 * Calls the settings setters directly and checks three things after each: the returned settings,
 * the state.json on disk and the side effects, such as the launcher's copy in the install folder
 * or the autostart entry. The fixture gives each test a temporary home of its own, so the setters
 * start from defaults. Refusals are checked by comparing the whole text of state.json before and
 * after, which catches a change to any field. Several tests change something process-wide, such as
 * the working folder or the mount namespace, and their order of steps matters for that reason.
 */
#include "commands/launcher_settings.h"
#include "json/write.h"

#include "core/persisted_state_store.h"
#include "game/download_pacing.h"
#include "game_commands/game_file_operation_guard.h"
#include "support/mount_namespace.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace tervak;
namespace fs = std::filesystem;

namespace {

class LauncherSettingsTest : public testing::Test {
protected:
    // set_install_dir copies the launcher into the chosen folder, so there must be a file to copy.
    // The stream is a temporary, closed and flushed at the end of the statement.
    LauncherSettingsTest() { std::ofstream(home.executable()) << "launcher"; }

    // The raw text, for comparing before and after. A missing file reads as an empty string, so
    // the comparison also holds before the first save.
    std::string state_file() const
    {
        std::ifstream in(home.data_dir() / "state.json");
        return { std::istreambuf_iterator<char>(in), {} };
    }

    test::TemporaryLauncherHome home;
};

TEST_F(LauncherSettingsTest, speed_limit_accepts_one_to_a_gibibyte_and_saves_nothing_on_a_refusal)
{
    ASSERT_TRUE(commands::set_download_speed_limit(1));
    EXPECT_EQ(core::load_persisted_state()->download_speed_limit_kbps, 1u);
    // The upper bound is 1024 * 1024 KB/s, which is 1 GiB/s; 1 and 1048576 are accepted, and the
    // calls below try 0 and 1048577, the nearest values outside.
    auto const stored = commands::set_download_speed_limit(1048576);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->download_speed_limit_kbps, 1048576u);
    auto const before = state_file();

    EXPECT_EQ(
        commands::set_download_speed_limit(0).error(), "Ограничение скорости должно быть больше 0 КБ/с");
    EXPECT_EQ(commands::set_download_speed_limit(1048577).error(),
        "Ограничение скорости не может превышать 1048576 КБ/с");
    EXPECT_EQ(state_file(), before);

    // No value means no limit: the stored field is emptied, and the download code's shared limit
    // becomes 0.
    auto const cleared = commands::set_download_speed_limit(std::nullopt);
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(cleared->download_speed_limit_kbps);
    EXPECT_EQ(game::DOWNLOAD_SPEED_LIMIT.load(), 0u);
    // Only the two ends are compared, because the default install folder between them depends on
    // the temporary home.
    auto const answer = json::to_compact(commands::serialize_launcher_settings(*cleared));
    EXPECT_TRUE(answer.starts_with(R"({"installDir":null,"defaultInstallDir":")")) << answer;
    EXPECT_TRUE(answer.ends_with(
        R"(","launchAtStartup":true,"reopenAfterGameExit":true,"closeAction":"minimize-to-tray","downloadSpeedLimitKbps":null})"))
        << answer;
}

TEST_F(LauncherSettingsTest, install_dir_gets_tervak_appended_and_adopts_a_game_found_there)
{
    auto const chosen = home.root() / "Games";
    // The surrounding blanks are trimmed before the folder name is looked at, so the result is
    // Games/Tervak.
    auto const settings = commands::set_install_dir("  " + chosen.string() + " ");
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->install_dir, (chosen / "Tervak").string());
    EXPECT_TRUE(fs::is_regular_file(chosen / "Tervak" / "Tervak.exe"));
    // The new folder holds the launcher's copy but no game, so nothing may be recorded as
    // installed.
    EXPECT_FALSE(core::load_persisted_state()->installed_version);

    // The last part already is the launcher's name in other letter case, so no second Tervak is
    // appended and the spelling given is kept.
    auto const named = home.root() / "Other" / "TERVAK";
    auto const game = named / "tervak" / "Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe";
    fs::create_directories(game.parent_path());
    std::ofstream(game) << "game";
    ASSERT_TRUE(commands::set_install_dir(named.string()));
    auto const state = *core::load_persisted_state();
    EXPECT_EQ(state.install_dir, named.string());
    // A game found without a known version is recorded as "external", and its path is the tervak
    // folder below the install folder.
    EXPECT_EQ(state.installed_version, std::optional<std::string>("external"));
    EXPECT_EQ(state.current_path, (named / "tervak").string());

    // Blank text clears the choice. The default folder is still answered, and the adopted game is
    // forgotten along with the folder that held it.
    auto const cleared = commands::set_install_dir("   ");
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(cleared->install_dir);
    EXPECT_FALSE(cleared->default_install_dir.empty());
    EXPECT_FALSE(core::load_persisted_state()->installed_version);
}

// Every command, and the installed copy, runs from a working folder of its
// own: a relative folder is made absolute once, against the setter's.
TEST_F(LauncherSettingsTest, a_relative_install_dir_is_stored_as_the_absolute_folder_it_names)
{
    // The working folder belongs to the whole process, so it is put back right after the call,
    // before an assertion can leave the test.
    auto const working_folder = fs::current_path();
    fs::current_path(home.root());
    auto const settings = commands::set_install_dir("relgames/./deeper/..");
    fs::current_path(working_folder);

    ASSERT_TRUE(settings) << settings.error();
    // "relgames/./deeper/.." reduces to relgames, and Tervak is appended after that, so the stored
    // path has no dots left in it.
    auto const folder = home.root() / "relgames" / "Tervak";
    EXPECT_EQ(settings->install_dir, folder.string());
    EXPECT_EQ(core::load_persisted_state()->install_dir, folder.string());
    EXPECT_TRUE(fs::is_regular_file(folder / "Tervak.exe"));
}

TEST_F(LauncherSettingsTest, install_dir_is_refused_while_a_game_file_command_runs)
{
    auto const chosen = home.root() / "Games";
    auto const before = state_file();
    {
        // Holds the guard that game file commands take, for as long as this scope lasts.
        auto const running = game_commands::GameFileOperationGuard::acquire();
        ASSERT_TRUE(running);
        auto const refused = commands::set_install_dir(chosen.string());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "Уже выполняется операция с файлами игры");
        // Clearing the folder is refused as well, since it would pull the install folder from
        // under the running command.
        EXPECT_FALSE(commands::set_install_dir("   "));
        EXPECT_EQ(state_file(), before);
        // The guard is checked before any folder is made; otherwise a refused choice would leave
        // an empty folder behind.
        EXPECT_FALSE(fs::exists(chosen));
    }
    ASSERT_TRUE(commands::set_install_dir(chosen.string()));
    // The guard can be taken by one holder at a time, so getting it here shows that the successful
    // call released it.
    EXPECT_TRUE(game_commands::GameFileOperationGuard::acquire()) << "the setter gives the guard back";
}

TEST_F(LauncherSettingsTest, debug_qa_setters_need_debqa_and_a_new_oauth_environment_signs_out)
{
    // A fresh state has debqa off, so both setters refuse before anything has been stored.
    EXPECT_EQ(commands::set_debqa_check_updates(true).error(), "Настройка доступна только при debqa: true");
    EXPECT_EQ(commands::set_debqa_oauth_environment(core::OAuthEnvironment::Prod).error(),
        "Настройка доступна только при debqa: true");

    // Signs in by writing the fields straight into the state, so that a later sign-out can be
    // seen.
    ASSERT_TRUE(core::update_persisted_state([](core::PersistedState& state) -> Result<void> {
        state.debqa = true;
        state.auth_token = "token";
        state.yandex_id = "42";
        return {};
    }));
    // Stage4 is the environment already in force, so choosing it changes nothing and keeps the
    // sign-in.
    auto const same = commands::set_debqa_oauth_environment(core::OAuthEnvironment::Stage4);
    ASSERT_TRUE(same) << same.error();
    EXPECT_TRUE(same->is_authenticated);
    EXPECT_FALSE(same->oauth_environment_selection_required);

    auto const other = commands::set_debqa_oauth_environment(core::OAuthEnvironment::Prod);
    ASSERT_TRUE(other) << other.error();
    EXPECT_FALSE(other->is_authenticated);
    EXPECT_EQ(other->oauth_environment, core::OAuthEnvironment::Prod);
    // The token has to be gone from the disk too, not just from the answer; one issued in another
    // environment would otherwise return at the next load.
    EXPECT_FALSE(core::load_persisted_state()->auth_token);
}

TEST_F(LauncherSettingsTest, folder_picker_answers_an_existing_folder_or_this_pc)
{
    auto const folder = home.root() / "Games";
    fs::create_directories(folder);
    std::ofstream(home.root() / "file") << "x";
    EXPECT_EQ(commands::folder_picker_default_path("  " + folder.string() + "  "), folder.string());
    // A path that exists but is a file gets the same fallback as a missing or empty path, since
    // the picker can open only a folder.
    EXPECT_EQ(commands::folder_picker_default_path((home.root() / "file").string()),
        "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}");
    EXPECT_EQ(commands::folder_picker_default_path((home.root() / "none").string()),
        "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}");
    EXPECT_EQ(commands::folder_picker_default_path(""), "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}");
}

TEST_F(LauncherSettingsTest, launch_at_startup_writes_and_removes_the_autostart_entry)
{
    auto const entry = home.config_home() / "autostart" / "TervakLauncher.desktop";
    ASSERT_TRUE(commands::set_launch_at_startup(true));
    std::ifstream in(entry);
    std::string const text { std::istreambuf_iterator<char>(in), {} };
    // The newline is part of the search, so --autostart must be the last thing on the Exec line.
    EXPECT_NE(text.find("Exec=" + home.executable().string() + " --autostart\n"), std::string::npos) << text;
    auto const off = commands::set_launch_at_startup(false);
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->launch_at_startup);
    EXPECT_FALSE(fs::exists(entry));
}

// Each setter stores its one field, answers it back and leaves the others.
TEST_F(LauncherSettingsTest, close_action_and_reopen_after_exit_store_and_answer_their_own_field)
{
    // One step: the setter to call and the values both fields must have after it.
    struct Case {
        char const* what;
        std::function<Result<commands::LauncherSettings>()> set;
        bool reopen;
        core::CloseAction close;
    };
    // The steps build on each other in one home, so each row expects the results of the rows
    // before it. "no reopen" touches only the reopen flag and still expects Exit from the first
    // row; reordering the rows would change what they must expect.
    Case const cases[] = {
        { "exit", [] { return commands::set_close_action(core::CloseAction::Exit); }, true,
            core::CloseAction::Exit },
        { "no reopen", [] { return commands::set_reopen_after_game_exit(false); }, false,
            core::CloseAction::Exit },
        { "tray", [] { return commands::set_close_action(core::CloseAction::MinimizeToTray); }, false,
            core::CloseAction::MinimizeToTray },
        { "reopen", [] { return commands::set_reopen_after_game_exit(true); }, true,
            core::CloseAction::MinimizeToTray },
    };
    // A field outside both setters, given a value other than its default so that a setter which
    // writes back defaults is caught.
    ASSERT_TRUE(commands::set_download_speed_limit(512));
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const answer = c.set();
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->reopen_after_game_exit, c.reopen);
        EXPECT_EQ(answer->close_action, c.close);
        auto const stored = core::load_persisted_state();
        ASSERT_TRUE(stored) << stored.error();
        EXPECT_EQ(stored->reopen_after_game_exit, c.reopen);
        EXPECT_EQ(stored->close_action, c.close);
        EXPECT_EQ(stored->download_speed_limit_kbps, 512u);
        EXPECT_TRUE(stored->launch_at_startup);
    }
}

// The autostart entry and state.json stay in step when the save fails.
TEST_F(LauncherSettingsTest, launch_at_startup_puts_the_old_entry_back_when_the_save_fails)
{
    auto const entry = home.config_home() / "autostart" / "TervakLauncher.desktop";
    for (bool const previous : { false, true }) {
        SCOPED_TRACE(previous ? "was on" : "was off");
        // The round before leaves state.json read-only, and the preparation below has to save.
        if (fs::exists(home.data_dir() / "state.json"))
            fs::permissions(home.data_dir() / "state.json", fs::perms::owner_write, fs::perm_options::add);
        // Puts entry and state in a known position through the setter itself, so they agree before
        // the failing call.
        ASSERT_TRUE(commands::set_launch_at_startup(previous));
        auto const before = state_file();
        // A read-only state.json is never replaced.
        fs::permissions(home.data_dir() / "state.json", fs::perms::owner_write, fs::perm_options::remove);

        // Asks for the opposite value. With previous true the entry would be removed, so it must
        // be there again afterwards; with previous false it would be written, so it must be gone.
        auto const refused = commands::set_launch_at_startup(!previous);

        ASSERT_FALSE(refused);
        // Only the launcher's own prefix is compared; the reason after it comes from below the
        // setter.
        EXPECT_TRUE(refused.error().starts_with("Не удалось сохранить state.json: ")) << refused.error();
        EXPECT_EQ(fs::exists(entry), previous);
        EXPECT_EQ(state_file(), before);
    }
}

TEST_F(LauncherSettingsTest, an_install_folder_that_cannot_be_made_fails_and_changes_nothing)
{
    // Saves something first, so the comparison is against a real state.json and not a missing one.
    ASSERT_TRUE(commands::set_close_action(core::CloseAction::Exit));
    auto const before = state_file();
    // A regular file cannot have a folder below it, so making blocked/Tervak fails with "Not a
    // directory", error 20 on Linux.
    std::ofstream(home.root() / "blocked") << "a file where the folder would go";

    auto const refused = commands::set_install_dir((home.root() / "blocked").string());

    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Не удалось создать папку установки: Not a directory (os error 20)");
    EXPECT_EQ(state_file(), before);
}

// A disk of 1 MiB of its own (a tmpfs in this test's own mount namespace,
// which needs root) takes the folders but not the launcher's copy of 2 MiB:
// the refusal leaves the disk as it was, the folder in force in the state.
TEST_F(LauncherSettingsTest, an_install_folder_on_a_full_disk_is_refused_and_leaves_nothing_there)
{
    if (auto const refused = test::enter_private_mount_namespace())
        GTEST_SKIP() << *refused;
    // Twice the size of the small disk, so the copy fails however little else is on it.
    std::ofstream(home.executable()) << std::string(2 * 1024 * 1024, 'x');
    // An install folder on the ordinary disk is set first, so the refusals have a previous choice
    // to leave in force.
    ASSERT_TRUE(commands::set_install_dir((home.root() / "games").string()));
    auto const before = state_file();
    auto const disk_folder = home.root() / "small";
    fs::create_directories(disk_folder);
    // Mounted after the folder exists and kept in a variable, because the mount has to last
    // through both rounds.
    auto const disk = test::ScopedMount::tmpfs(disk_folder);

    // The disk's own folder, and folders below it that do not exist yet.
    for (auto const* below : { "", "a/b" }) {
        SCOPED_TRACE(below);
        auto const refused = commands::set_install_dir((disk_folder / below).string());

        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(),
            "Unable to copy launcher into game folder: No space left on device (os error 28)");
        // The message names the first leftover. It is evaluated only when the check fails, so the
        // iterator is not dereferenced on an empty folder.
        EXPECT_TRUE(fs::is_empty(disk_folder)) << fs::directory_iterator(disk_folder)->path();
        EXPECT_EQ(state_file(), before);
    }
}

} // namespace
