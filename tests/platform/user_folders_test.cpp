/*
 * Checks which per-user folders the platform code answers, how it prepares a private temporary
 * folder, how much free space it reports and which volume roots it offers. The folder tests set up
 * a TemporaryLauncherHome, change its environment or plant something in its folders, and ask
 * again, so an answer is expected to follow the state at the moment of the call. Steps within a
 * test build on one another: a variable unset early stays unset for the expectations after it.
 */
#include "platform/free_space.h"
#include "platform/user_folders.h"
#include "platform/volume_roots.h"
#include "support/file_mode.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>

using namespace tervak;
using test::mode_of;
namespace fs = std::filesystem;

TEST(UserFolders, xdg_variables_win_when_absolute_and_home_gives_the_defaults)
{
    test::TemporaryLauncherHome home;
    EXPECT_EQ(platform::user_data_dir(), home.data_home());
    EXPECT_EQ(platform::user_cache_dir(), home.cache_home());
    EXPECT_EQ(platform::user_config_dir(), home.config_home());

    // A relative value counts no more than an unset one: both variables fall back to their default
    // below HOME.
    home.environment().set("XDG_DATA_HOME", "relative/data");
    home.environment().unset("XDG_CACHE_HOME");
    EXPECT_EQ(platform::user_data_dir(), home.home() / ".local/share");
    EXPECT_EQ(platform::user_cache_dir(), home.home() / ".cache");

    // Without HOME there is no folder at all, never a guess at the real one.
    home.environment().unset("HOME");
    // XDG_DATA_HOME still holds the relative value from above, so with HOME gone neither source is
    // usable.
    EXPECT_EQ(platform::home_dir(), std::nullopt);
    EXPECT_EQ(platform::user_data_dir(), std::nullopt);
}

TEST(PrivateTemporaryDir, is_made_0700_under_the_runtime_folder_and_tightened_when_loose)
{
    test::TemporaryLauncherHome home;
    auto const made = platform::private_temporary_dir();
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(*made, home.runtime_dir() / "tervak");
    EXPECT_EQ(mode_of(*made), 0700u);

    // perms::all is 0777, so the next call meets its own folder open to others and has to bring it
    // back to 0700 instead of accepting it as it is.
    fs::permissions(*made, fs::perms::all);
    ASSERT_TRUE(platform::private_temporary_dir());
    EXPECT_EQ(mode_of(*made), 0700u);

    // Without a runtime folder the user's cache folder serves, parents made too.
    home.environment().unset("XDG_RUNTIME_DIR");
    home.environment().set("XDG_CACHE_HOME", (home.root() / "new-cache").string());
    EXPECT_EQ(platform::private_temporary_dir(), home.root() / "new-cache" / "tervak");
}

// A link in the runtime folder is passed over for the cache folder, as a
// runtime folder that is not the player's own would be; one in the cache
// folder, the last place, is refused. Neither is entered.
TEST(PrivateTemporaryDir, a_link_in_its_place_is_never_entered)
{
    test::TemporaryLauncherHome home;
    fs::create_directory(home.root() / "elsewhere");
    // The mode is a marker. A folder the call accepts is tightened to 0700, so a link that was
    // followed would show as a changed mode in the last check.
    fs::permissions(home.root() / "elsewhere", fs::perms::all);
    fs::create_directory_symlink(home.root() / "elsewhere", home.runtime_dir() / "tervak");
    EXPECT_EQ(platform::private_temporary_dir(), home.cache_home() / "tervak");

    // The first call made a real folder here, which has to go before a link can take its name. The
    // link in the runtime folder stays, so now both places hold one.
    fs::remove(home.cache_home() / "tervak");
    fs::create_directory_symlink(home.root() / "elsewhere", home.cache_home() / "tervak");
    auto const refused = platform::private_temporary_dir();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
        "Unable to prepare private folder " + (home.cache_home() / "tervak").string()
            + ": Not a directory (os error 20)");
    EXPECT_EQ(mode_of(home.root() / "elsewhere"), 0777u);
}

TEST(FreeSpace, answers_the_blocks_available_to_the_caller_and_fails_for_a_missing_path)
{
    test::TemporaryFolder folder;
    struct statvfs info { };
    ASSERT_EQ(::statvfs(folder.path().c_str(), &info), 0);
    auto const available = platform::system_free_space_query().available_bytes(folder.path());
    ASSERT_TRUE(available) << available.error();
    // Other processes write meanwhile; the answer is the f_bavail count, within slack.
    auto const expected = static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
    // f_bavail counts units of f_frsize bytes, hence the product above; the slack is 64 MiB either
    // way.
    EXPECT_NEAR(static_cast<double>(*available), expected, 64.0 * 1024 * 1024);

    EXPECT_EQ(platform::available_space(folder.path() / "missing").error(),
        "No such file or directory (os error 2)");
}

TEST(VolumeRoots, home_comes_first_and_plain_subfolders_are_not_mount_points)
{
    test::TemporaryFolder folder;
    fs::create_directories(folder.path() / "home");
    fs::create_directories(folder.path() / "media/someone/not-a-mount");
    // The first parent holds one plain folder on its own file system and the second parent does
    // not exist. Neither may add a root or spoil the search.
    platform::VolumeSearch const search { folder.path() / "home",
        { folder.path() / "media/someone", folder.path() / "missing" } };
    EXPECT_EQ(platform::volume_roots(search), std::vector<fs::path> { folder.path() / "home" });

    // A home that does not exist is left out of the answer, not listed unseen.
    platform::VolumeSearch const without_home { folder.path() / "no-such-home", {} };
    EXPECT_TRUE(platform::volume_roots(without_home).empty());
}

TEST(VolumeRoots, the_users_search_starts_at_home_and_ends_with_mnt)
{
    test::TemporaryLauncherHome home;
    home.environment().set("USER", "player");
    auto const search = platform::user_volume_search();
    EXPECT_EQ(search.home, home.home());
    EXPECT_EQ(search.mount_parents, (std::vector<fs::path> { "/media/player", "/run/media/player", "/mnt" }));
    // Disks really mounted on the machine may add roots of their own, so only the first one is
    // fixed.
    auto const roots = platform::volume_roots();
    ASSERT_FALSE(roots.empty());
    EXPECT_EQ(roots.front(), home.home());
}
