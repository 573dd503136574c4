/*
 * Exercises holding a folder and emptying it through the handle, on real folders, links and a
 * mount. Each test builds its tree in the fixture's temporary folder and opens a HeldFolder by
 * path, then asks what it holds or calls remove(). What open() gives has two layers: an error
 * text, or an optional that is empty when nothing is there, so both are checked before the handle
 * is used.
 */
#include "platform/held_folder.h"
#include "support/fixture_files.h"
#include "support/mount_namespace.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

using namespace tervak;
namespace fs = std::filesystem;

namespace {

class HeldFolderTest : public testing::Test {
protected:
    fs::path path(char const* name) const { return m_folder.path() / name; }

private:
    test::TemporaryFolder m_folder;
};

TEST_F(HeldFolderTest, holds_only_a_folder_at_the_last_name)
{
    test::write_fixture_file(path("folder"), "Tervak.exe", "launcher");
    // The link leads to a real folder, so its refusal below shows that the last name is not
    // followed.
    fs::create_directory_symlink(path("folder"), path("link"));
    struct Case {
        fs::path path;
        char const* failure; // nullptr: held, or nothing there
        bool held;
    };
    // A trailing slash changes nothing, and a missing parent counts as nothing there, not as a
    // failure. "/" and ".." exist as folders but are refused.
    Case const cases[] = {
        { path("folder"), nullptr, true },
        { path("folder") / "", nullptr, true },
        { path("missing"), nullptr, false },
        { path("missing") / "below", nullptr, false },
        { path("link"), "Not a directory (os error 20)", false },
        { path("folder") / "Tervak.exe", "Not a directory (os error 20)", false },
        { "/", "Invalid argument (os error 22)", false },
        { path("folder") / "..", "Invalid argument (os error 22)", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto const folder = platform::HeldFolder::open(c.path);
        if (c.failure != nullptr) {
            ASSERT_FALSE(folder);
            EXPECT_EQ(folder.error(), c.failure);
            continue;
        }
        ASSERT_TRUE(folder) << folder.error();
        ASSERT_EQ(folder->has_value(), c.held);
        if (c.held) {
            EXPECT_EQ((*folder)->identity(), platform::file_identity(path("folder")).value());
            EXPECT_TRUE((*folder)->holds_regular_file("Tervak.exe"));
            EXPECT_FALSE((*folder)->holds_regular_file("missing"));
        }
    }
}

TEST_F(HeldFolderTest, a_folder_swapped_after_it_was_held_is_the_one_emptied_and_the_newcomer_is_untouched)
{
    test::write_fixture_file(path("Tervak"), "sub/old.bin", "old");
    auto opened = platform::HeldFolder::open(path("Tervak"));
    ASSERT_TRUE(opened && *opened);
    // From here on the path and the handle mean different folders.
    fs::rename(path("Tervak"), path("moved"));
    test::write_fixture_file(path("Tervak"), "sub/new.bin", "new");

    auto const removal = (*opened)->remove();

    ASSERT_TRUE(removal) << removal.error();
    EXPECT_TRUE(removal->left_mounts.empty());
    // is_empty() throws for a missing path, so this also shows that the emptied folder itself is
    // still there under its new name.
    EXPECT_TRUE(fs::is_empty(path("moved")));
    EXPECT_EQ(test::read_whole_file(path("Tervak/sub/new.bin")), "new");
}

TEST_F(HeldFolderTest, a_folder_that_is_a_mount_point_itself_is_emptied_and_left)
{
    if (auto const refused = test::enter_private_mount_namespace())
        GTEST_SKIP() << *refused;
    fs::create_directories(path("Tervak"));
    // Locals go in reverse order: the handle first, then this mount, and the fixture's folder
    // last.
    auto const disk = test::ScopedMount::tmpfs(path("Tervak"));
    // Written after the mounting, so the file lies on the mounted disk and not hidden beneath it.
    test::write_fixture_file(path("Tervak"), "tervak/game.pak", "game");
    auto opened = platform::HeldFolder::open(path("Tervak"));
    ASSERT_TRUE(opened && *opened);

    auto const removal = (*opened)->remove();

    ASSERT_TRUE(removal) << removal.error();
    // A mount point cannot be removed while it is mounted, so it is listed here and the removal
    // still succeeds.
    EXPECT_EQ(removal->left_mounts, std::vector<fs::path> { path("Tervak") });
    EXPECT_TRUE(fs::is_empty(path("Tervak")));
}

} // namespace
