/*
 * Pins how far removing the data folder may go. A folder made by the launcher carries a mark and
 * is deleted with whatever it holds; one without the mark loses the entries recognised as the
 * launcher's, and goes itself only when nothing else is left. Each removal test fills a folder
 * from the shared launcher_files list, with or without other files, and looks at what remains.
 */
#include "core/data_folder_ownership.h"

#include "core/persisted_state_store.h"
#include "support/file_mode.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace tervak;
namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>; // relative path -> bytes

void place(fs::path const& folder, Tree const& tree)
{
    for (auto const& [relative, bytes] : tree)
        test::write_fixture_file(folder, relative, bytes);
}

// A missing folder and an empty one both give an empty tree, and empty subfolders do not show, so
// tests that expect the folder to go check fs::exists.
Tree tree_of(fs::path const& folder)
{
    Tree tree;
    if (!fs::exists(folder))
        return tree;
    for (auto const& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            tree[fs::relative(entry.path(), folder).string()] = test::read_whole_file(entry.path());
    return tree;
}

// Everything the launcher writes into its data folder, the Linux backend's
// Wine prefix and the leftovers of cut-off writes included.
Tree const launcher_files {
    { "state.json", R"({"setupCompleted":true})" },
    { "state.tmp", "{" },
    { "launcher-config.json", R"({"manifestUrl":null})" },
    { "launcher-config.tmp", "{" },
    { "installed-game-manifest.json", "{}" },
    { "installed-game-manifest.tmp", "{" },
    { "game-update-transaction.json", "{}" },
    { "game-update-transaction.tmp", "{" },
    { "debqa-network.log", "GET" },
    { "debqa-sensitive.log", "token" },
    { "TervakUpdater.exe", "ELF" },
    { "TervakUpdater.4242.part", "EL" },
    { "update-confirmed-4242.marker", "confirmed" },
    { "update-confirmed-4242.part", "confirm" },
    { "launcher-update.json", R"({"target":"Tervak.exe"})" },
    { "launcher-update.tmp", "{" },
    { "auth-token", "secret" },
    { "webview/localstorage/tervak-app_localhost_0.localstorage", "SQLite" },
    { "webview/cache/WebKitCache/Version 16/salt", "x" },
    { "wine-prefix/drive_c/windows/system32/d3dx9_43.dll", "MZ" },
    { "downloads/tervak-launcher-setup-2.9.0.exe", "MZ" },
    { "downloads/.tervak-launcher-setup-2.9.0.exe.2.part", "M" },
    { "downloads/dxwebsetup.exe", "MZ" },
    { "downloads/dxwebsetup.exe.partial", "M" },
};

} // namespace

TEST(DataFolderOwnership,
    a_folder_the_launcher_makes_is_private_and_marked_and_one_already_there_is_left_alone)
{
    // Under this umask a plain mkdir would give 0755, so 0700 can only come from the launcher
    // asking for it.
    test::ScopedUmask const permissive(022);
    test::TemporaryLauncherHome home;
    ASSERT_TRUE(core::save_persisted_state({}));
    EXPECT_EQ(test::mode_of(home.data_dir()), 0700u);
    EXPECT_TRUE(fs::is_regular_file(home.data_dir() / core::data_folder_mark_name));

    auto const players = home.root() / "players" / "launcher";
    fs::create_directories(players);
    ASSERT_TRUE(core::create_data_folder(players));
    EXPECT_EQ(test::mode_of(players), 0755u) << "a folder already there keeps its mode";
    EXPECT_FALSE(fs::exists(players / core::data_folder_mark_name));
}

TEST(DataFolderOwnership, a_folder_the_launcher_made_goes_with_everything_in_it)
{
    test::TemporaryLauncherHome home;
    ASSERT_TRUE(core::create_data_folder(home.data_dir()));
    place(home.data_dir(), launcher_files);
    // Neither name is in the launcher's list; the mark alone is enough for them to go.
    place(home.data_dir(), { { "written-by-a-later-release.json", "{}" }, { "notes.txt", "mine" } });

    core::remove_data_folder(home.data_dir());
    EXPECT_FALSE(fs::exists(home.data_dir()));
}

TEST(DataFolderOwnership, from_a_folder_it_did_not_make_only_the_launchers_own_entries_go)
{
    test::TemporaryLauncherHome home;
    // The player's, some of them under names close to the launcher's.
    Tree const players_files {
        { "notes.txt", "remember the milk" },
        { "saves/slot1", "level 7" },
        { "downloads/holiday.zip", "PK holiday" },
        { "state.json.bak", "{}" },
        { "TervakUpdater.old.part", "mine" },
        { "update-confirmed-.marker", "mine" },
        { "installed-game-manifest.json/kept", "a folder of mine under a file's name" },
    };
    // Written without create_data_folder, so the folder has no mark and the names decide. The near
    // misses matter: TervakUpdater.old.part stays while TervakUpdater.4242.part goes, and
    // update-confirmed-.marker stays while update-confirmed-4242.marker goes.
    place(home.data_dir(), players_files);
    Tree own = launcher_files;
    // The player has a folder of this name, so the launcher's file cannot be placed there.
    own.erase("installed-game-manifest.json");
    place(home.data_dir(), own);

    core::remove_data_folder(home.data_dir());
    // The comparison covers paths and bytes; downloads must survive for holiday.zip even though
    // the installers in it go.
    EXPECT_EQ(tree_of(home.data_dir()), players_files);
}

TEST(DataFolderOwnership, a_folder_of_an_earlier_release_that_holds_only_the_launchers_files_goes)
{
    test::TemporaryLauncherHome home;
    place(home.data_dir(), launcher_files);
    // Guards the premise: if placing files left a mark, the test would pass without the names
    // being looked at.
    ASSERT_FALSE(fs::exists(home.data_dir() / core::data_folder_mark_name));

    core::remove_data_folder(home.data_dir());
    EXPECT_FALSE(fs::exists(home.data_dir()));
}
