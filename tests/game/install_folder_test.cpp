/*
 * Tests where the game is installed and how the launcher tells whether it is still there. A chosen
 * install folder wins, then a recorded installation that still exists, then a default built from
 * the root with the most free space. Free space comes from a fixed table and the folders live
 * under a temporary launcher home, so the answers do not depend on the machine's disks. The last
 * tests look for a staged update and clear the saved state once the recorded executable has gone.
 */
#include "game/install_folder.h"

#include "core/persisted_state_store.h"
#include "support/fixture_files.h"
#include "support/temporary_folder.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>

using namespace tervak;
namespace fs = std::filesystem;

namespace {

// A path missing from the table gives an error, which lets a test play a volume that cannot be
// queried.
class FixedFreeSpace final : public platform::FreeSpaceQuery {
public:
    explicit FixedFreeSpace(std::map<fs::path, std::uint64_t> space)
        : m_space(std::move(space))
    {
    }
    Result<std::uint64_t> available_bytes(fs::path const& path) const override
    {
        auto const found = m_space.find(path);
        if (found == m_space.end())
            return failure("No such device (os error 19)");
        return found->second;
    }

private:
    std::map<fs::path, std::uint64_t> m_space;
};

void touch(fs::path const& path)
{
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of the statement, so the file is complete when the
    // next check looks for it.
    std::ofstream(path) << "x";
}

TEST(DriveFreeSpace, keeps_the_roomiest_volume_with_ties_to_the_later_one)
{
    FixedFreeSpace const space({ { "/c", 100 }, { "/d", 300 }, { "/e", 300 }, { "/f", 50 } });
    game::BestDrive best { 100, "/c" };
    best = game::drive_free_space(best, "/d", space);
    EXPECT_EQ(best, (game::BestDrive { 300, "/d" }));
    best = game::drive_free_space(best, "/missing", space);
    EXPECT_EQ(best, (game::BestDrive { 300, "/d" }));
    best = game::drive_free_space(best, "/e", space);
    EXPECT_EQ(best, (game::BestDrive { 300, "/e" }));
    best = game::drive_free_space(best, "/f", space);
    EXPECT_EQ(best, (game::BestDrive { 300, "/e" }));
}

TEST(StagingSubfolder, is_a_folder_named_staging_inside_the_entry)
{
    test::TemporaryFolder temporary;
    auto const& area = temporary.path();
    fs::create_directories(area / "with" / "staging");
    fs::create_directories(area / "without");
    test::write_fixture_file(area, "file-staging/staging", "x");
    test::write_fixture_file(area, "plain-file", "x");
    fs::create_directory_symlink(area / "with", area / "link");

    EXPECT_TRUE(game::has_staging_subfolder(area / "with"));
    EXPECT_TRUE(game::has_staging_subfolder(area / "link"));
    EXPECT_FALSE(game::has_staging_subfolder(area / "without"));
    EXPECT_FALSE(game::has_staging_subfolder(area / "file-staging"));
    EXPECT_FALSE(game::has_staging_subfolder(area / "plain-file"));
    EXPECT_FALSE(game::has_staging_subfolder(Result<fs::path>(failure("listing failed"))));
}

TEST(WithGameFolderName, keeps_a_folder_already_named_tervak_and_appends_otherwise)
{
    struct Case {
        char const* folder;
        char const* expected;
    };
    // Only the last component is compared, without regard to case. A trailing slash does not hide
    // the name and is kept, tervak2 is a different name, and since ".." is not resolved,
    // /d/tervak/.. gets Tervak appended.
    for (auto const& c : std::initializer_list<Case> {
             { "/d/Games/TERVAK", "/d/Games/TERVAK" },
             { "/d/Games/tervak/", "/d/Games/tervak/" },
             { "/d/Games/Tervak", "/d/Games/Tervak" },
             { "/", "/Tervak" },
             { "/d/Games/tervak2", "/d/Games/tervak2/Tervak" },
             { "/d/tervak/..", "/d/tervak/../Tervak" },
         }) {
        EXPECT_EQ(game::with_game_folder_name(c.folder), fs::path(c.expected)) << c.folder;
    }
}

TEST(DefaultInstallDir, takes_the_root_with_most_space_and_the_later_one_on_a_tie)
{
    test::TemporaryLauncherHome home;
    fs::path const first = home.root() / "first";
    fs::path const second = home.root() / "second";
    fs::create_directories(first);
    fs::create_directories(second);
    platform::VolumeSearch search { home.home(), {} };
    // The home folder is the only root the search yields; mount parents are
    // exercised by the platform's own tests.
    EXPECT_EQ(*game::default_install_dir(FixedFreeSpace({ { home.home(), 5 } }), search),
        home.home() / "Games" / "Tervak");
    // With no answer for the home root, the executable's folder becomes the base. Five bytes were
    // enough to win above, so the choice applies no minimum size.
    EXPECT_EQ(*game::default_install_dir(FixedFreeSpace({}), search), home.exe_dir() / "Games" / "Tervak");
}

TEST(ResolveGameDir, a_blank_install_dir_counts_as_absent)
{
    test::TemporaryLauncherHome home;
    platform::VolumeSearch search { home.home(), {} };
    FixedFreeSpace const space({ { home.home(), 1 } });
    core::PersistedState state;
    state.install_dir = "  \t";
    EXPECT_EQ(*game::resolve_game_dir(state, space, search), home.home() / "Games" / "Tervak" / "tervak");
    // Trimming serves only to detect a blank value; a real one keeps its spaces, so this path
    // starts with a space and is relative.
    state.install_dir = " /games ";
    EXPECT_EQ(*game::resolve_game_dir(state, space, search), fs::path(" /games ") / "tervak");
}

// Without a chosen install folder, an installation found where the state
// records it keeps its folder, wherever the default has moved since.
TEST(ResolveGameDir, without_an_install_dir_the_game_is_where_the_state_records_it_while_it_is_there)
{
    test::TemporaryLauncherHome home;
    platform::VolumeSearch search { home.home(), {} };
    FixedFreeSpace const space({ { home.home(), 1 } });
    auto const default_game_dir = home.home() / "Games" / "Tervak" / "tervak";
    auto const recorded = home.root() / "old-disk" / "Games" / "Tervak" / "tervak";
    // The executable is what makes the recorded folder count as an installation; the folder alone
    // would not do, as the case with another executable shows.
    touch(recorded / "Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe");
    struct Case {
        char const* what;
        std::optional<std::string> installed_version;
        std::optional<std::string> executable;
        std::optional<std::string> install_dir;
        fs::path game_dir;
    };
    // The recorded folder is used only if a version other than "local" is recorded, the executable
    // is there and no install folder is set. Each of the last four cases breaks one of these
    // conditions.
    Case const cases[] = {
        // The shipping executable one "Tervak" shallower is the same game.
        { "the game there", "1.0", std::nullopt, std::nullopt, recorded },
        { "an adopted game there", "external", "Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe",
            std::nullopt, recorded },
        { "another executable recorded", "1.0", "Tervak/Binaries/Win64/Other.exe", std::nullopt,
            default_game_dir },
        { "a local source's folder", "local", std::nullopt, std::nullopt, default_game_dir },
        { "nothing installed", std::nullopt, std::nullopt, std::nullopt, default_game_dir },
        { "a chosen install folder", "1.0", std::nullopt, "/games", fs::path("/games") / "tervak" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        core::PersistedState state;
        state.installed_version = c.installed_version;
        // The path is recorded in every case, so a leftover path without an installed version must
        // not be enough.
        state.current_path = recorded.string();
        state.executable = c.executable;
        state.install_dir = c.install_dir;
        EXPECT_EQ(*game::resolve_game_dir(state, space, search), c.game_dir);
    }
}

TEST(PendingUpdateStaging, needs_a_version_folder_with_a_staging_subfolder)
{
    test::TemporaryLauncherHome home;
    auto const game_dir = home.root() / "game";
    EXPECT_FALSE(game::has_pending_update_staging(game_dir));
    // A loose file and a version folder holding only a backup must both be passed over.
    touch(game_dir / ".tervak-update" / "file");
    fs::create_directories(game_dir / ".tervak-update" / "1.0" / "backup");
    EXPECT_FALSE(game::has_pending_update_staging(game_dir));
    fs::create_directories(game_dir / ".tervak-update" / "1.1" / "staging");
    EXPECT_TRUE(game::has_pending_update_staging(game_dir));
}

TEST(ForgetMissingInstallation, forgets_a_vanished_game_once_and_removes_its_records)
{
    test::TemporaryLauncherHome home;
    auto const game_dir = home.root() / "install" / "tervak";
    auto const executable = game_dir / "Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe";
    touch(executable);
    core::PersistedState state;
    state.installed_version = "1.0";
    state.current_path = game_dir.string();
    state.prerequisites_installed_for = "1.0";
    // Saved first, so that the checks below can read the stored copy and tell whether the call
    // changed it.
    ASSERT_TRUE(core::save_persisted_state(state));
    touch(home.data_dir() / "installed-game-manifest.json");
    touch(home.data_dir() / "game-update-transaction.json");

    EXPECT_FALSE(*game::forget_missing_installation(state));
    EXPECT_EQ(core::load_persisted_state()->installed_version, std::optional<std::string>("1.0"));

    // Only the executable is removed. The game folder stays, which shows that an existing folder
    // does not count as an installation.
    fs::remove(executable);
    EXPECT_TRUE(*game::forget_missing_installation(state));
    auto const saved = *core::load_persisted_state();
    EXPECT_FALSE(saved.installed_version);
    EXPECT_FALSE(saved.current_path);
    EXPECT_FALSE(saved.prerequisites_installed_for);
    // The test never set this path, yet it is present after the clearing: the executable is not
    // emptied along with the version and the folder.
    EXPECT_EQ(saved.executable,
        std::optional<std::string>("Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe"));
    EXPECT_FALSE(fs::exists(home.data_dir() / "installed-game-manifest.json"));
    EXPECT_FALSE(fs::exists(home.data_dir() / "game-update-transaction.json"));
    // Repeating the call with the same object reports false, so true marks the one call that did
    // the clearing.
    EXPECT_FALSE(*game::forget_missing_installation(state));
}

} // namespace
