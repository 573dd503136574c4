// The removal of the old trees that commits set aside takes the launcher's
// own folders where a commit put them, and nothing that someone else put
// at those names or in place of the folders on the way.

#include "game/discarded_backup.h"
#include "game/update_staging.h"
#include "support/fixture_files.h"
#include "support/mount_namespace.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

using namespace tervak;
namespace fs = std::filesystem;

// Public, for the planting steps of a table.
class DiscardedBackupTest : public testing::Test {
public:
    DiscardedBackupTest()
    {
        test::write_fixture_file(player, "projects/discarded-7/important.txt", "the player's work");
        fs::create_directories(player / "photos");
    }

    fs::path update_area() const { return game / game::update_area_name; }
    fs::path update_folder() const { return update_area() / "1.0-0123456789abcdef"; }

    // An old tree as a commit sets it aside.
    void discard(std::string const& name) const
    {
        test::write_fixture_file(update_folder(), name + "/Tervak/Content/old.pak", "old version");
    }

    bool player_folder_untouched() const
    {
        return fs::is_regular_file(player / "projects/discarded-7/important.txt")
            && fs::is_directory(player / "photos");
    }

    test::TemporaryFolder m_folder;
    fs::path const game = m_folder.path() / "tervak";
    fs::path const player = m_folder.path() / "player";
};

TEST_F(DiscardedBackupTest, the_launchers_own_trees_go_and_whatever_else_bears_their_names_stays)
{
    struct Case {
        char const* what;
        std::function<void(DiscardedBackupTest const&)> plant;
        // What must still be there afterwards, below the update folder.
        char const* kept;
        bool needs_root = false; // to give a folder to another user
    };
    Case const cases[] = {
        { "a link to a folder of the player's",
            [](auto const& t) {
                fs::create_directories(t.update_folder());
                fs::create_directory_symlink(t.player / "projects", t.update_folder() / "discarded-2");
            },
            "discarded-2" },
        { "a file",
            [](auto const& t) { test::write_fixture_file(t.update_folder(), "discarded-3", "a file"); },
            "discarded-3" },
        { "a folder of another user's",
            [](auto const& t) {
                t.discard("discarded-4");
                fs::path const folder = t.update_folder() / "discarded-4";
                ASSERT_EQ(::chown(folder.c_str(), 4321, 4321), 0);
            },
            "discarded-4/Tervak/Content/old.pak", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && ::geteuid() != 0)
            continue;
        fs::remove_all(update_area());
        discard("discarded-1");
        c.plant(*this);

        game::remove_discarded_backups(game);

        EXPECT_FALSE(fs::exists(update_folder() / "discarded-1"));
        EXPECT_TRUE(fs::exists(fs::symlink_status(update_folder() / c.kept)));
        EXPECT_TRUE(player_folder_untouched());
    }
}

// A link in place of the update area or of an update folder, put there
// after the commit, leads nowhere: nothing is removed through it.
TEST_F(DiscardedBackupTest, a_link_in_place_of_a_folder_on_the_way_is_never_followed)
{
    for (bool const at_area : { true, false }) {
        SCOPED_TRACE(at_area ? "the update area" : "an update folder");
        fs::remove_all(game);
        fs::create_directories(game);
        if (at_area) {
            fs::create_directory_symlink(player, update_area());
        } else {
            fs::create_directories(update_area());
            fs::create_directory_symlink(player / "projects", update_area() / "1.0-0123456789abcdef");
        }

        game::remove_discarded_backups(game);

        EXPECT_TRUE(player_folder_untouched());
        EXPECT_TRUE(fs::is_symlink(at_area ? update_area() : update_folder()));
    }
}

// A disk mounted at a discarded name, or at the update folder that holds
// one, is not the game folder's: what it holds stays, all of it.
TEST_F(DiscardedBackupTest, a_disk_mounted_at_a_discarded_name_or_above_one_is_left_as_it_is)
{
    if (auto const refused = test::enter_private_mount_namespace())
        GTEST_SKIP() << *refused;
    discard("discarded-1");
    fs::create_directories(update_folder() / "discarded-4");
    auto const at_name = test::ScopedMount::tmpfs(update_folder() / "discarded-4");
    test::write_fixture_file(update_folder(), "discarded-4/saved/photo.jpg", "the player's photo");
    auto const other = update_area() / "2.0-0123456789abcdef";
    fs::create_directories(other);
    auto const above = test::ScopedMount::tmpfs(other);
    test::write_fixture_file(other, "discarded-1/saved.txt", "kept on its disk");

    game::remove_discarded_backups(game);

    EXPECT_FALSE(fs::exists(update_folder() / "discarded-1"));
    EXPECT_EQ(test::read_whole_file(update_folder() / "discarded-4/saved/photo.jpg"), "the player's photo");
    EXPECT_EQ(test::read_whole_file(other / "discarded-1/saved.txt"), "kept on its disk");
}

} // namespace
