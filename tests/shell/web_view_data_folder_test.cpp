/*
 * Checks how a web view gets its storage: a "webview" folder is prepared inside a data directory,
 * and the data and cache paths are then chosen from an optional folder. Preparation has three
 * outcomes here: a path, success without a path while state.json is absent, or an error. The tests
 * work on real temporary directories, so existence and permission bits come from the disk.
 */
#include "shell/web_view_data_folder.h"

#include "support/file_mode.h"
#include "support/temporary_folder.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace tervak;

TEST(WebViewDataFolder, is_made_only_once_the_state_file_exists)
{
    test::TemporaryFolder root;
    auto const data_dir = root.path() / "launcher";
    auto const before = shell::prepare_web_view_data_folder(data_dir);
    // The result itself tells success from error, and the value inside it is an optional. A
    // missing state file therefore counts as success with no folder.
    ASSERT_TRUE(before);
    EXPECT_FALSE(*before);
    EXPECT_FALSE(std::filesystem::exists(data_dir / "webview"));

    std::filesystem::create_directories(data_dir);
    std::ofstream(data_dir / "state.json") << "{}";
    auto const after = shell::prepare_web_view_data_folder(data_dir);
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, data_dir / "webview");
    EXPECT_TRUE(std::filesystem::is_directory(data_dir / "webview"));
}

TEST(WebViewDataFolder, is_its_owners_only_whatever_the_umask)
{
    test::ScopedUmask const permissive(022);
    test::TemporaryFolder root;
    std::ofstream(root.path() / "state.json") << "{}";
    ASSERT_TRUE(shell::prepare_web_view_data_folder(root.path()));
    // Under umask 022 a directory requested with mode 0777 comes out as 0755, so 0700 shows that
    // the mode does not come from the umask alone.
    EXPECT_EQ(test::mode_of(root.path() / "webview"), 0700u);
}

TEST(WebViewDataFolder, a_folder_that_cannot_be_made_fails_instead_of_falling_back)
{
    test::TemporaryFolder root;
    std::ofstream(root.path() / "state.json") << "{}";
    // A file where the folder belongs stops even a privileged user.
    std::ofstream(root.path() / "webview") << "";
    auto const prepared = shell::prepare_web_view_data_folder(root.path());
    ASSERT_FALSE(prepared);
    EXPECT_TRUE(prepared.error().starts_with("Unable to create web view data folder ")) << prepared.error();
}

TEST(WebViewDataFolder, without_a_folder_of_its_own_the_view_uses_the_per_user_default)
{
    test::TemporaryFolder home;
    test::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", (home.path() / "data").string());
    environment.set("XDG_CACHE_HOME", (home.path() / "cache").string());
    auto const folders = shell::web_view_data_folders(std::nullopt, "ru.tervak.launcher");
    ASSERT_TRUE(folders);
    EXPECT_EQ(folders->data, home.path() / "data" / "ru.tervak.launcher");
    EXPECT_EQ(folders->cache, home.path() / "cache" / "ru.tervak.launcher");
    // A given folder is used as it stands, without the application id appended as in the default
    // case.
    auto const own = shell::web_view_data_folders(home.path() / "webview", "ru.tervak.launcher");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->data, home.path() / "webview");
}

} // namespace
