/*
 * Tests a file system view that walks folder by folder from one root and refuses to pass a
 * symbolic link or a mount on the way. The fixture makes a game folder, an outside folder holding
 * kept.bin, and a view rooted at the game folder. Tests plant links or mounts behind the view's
 * back, act through the view, then check the error and that what lies outside is unchanged.
 * Several rely on the view keeping folders open between calls, up to a limit, so what it opened
 * before a swap or a mount decides what happens after it.
 */
#include "platform/file_system.h"
#include "support/failure_of.h"
#include "support/fault_injecting_file_system.h"
#include "support/fixture_files.h"
#include "support/mount_namespace.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <sys/stat.h>

using namespace tervak;
using platform::FileType;
using platform::LinkHandling;
using platform::WriteStart;
namespace fs = std::filesystem;

namespace {

// Error 40 is ELOOP. The path is the link that stopped the walk, not the file asked for behind it.
std::string link_text(fs::path const& path)
{
    return "папка " + path.string() + " является символической ссылкой (os error 40)";
}

// Error 18 is EXDEV, the code for crossing between file systems. The path is again the place where
// the walk stopped.
std::string mount_text(fs::path const& path)
{
    return "папка " + path.string() + " является точкой подключения диска (os error 18)";
}

// Lists everything below the folder by relative name, sorted because directory iteration has no
// fixed order and the tests compare exact lists. The recursive iterator does not follow folder
// links by default, so a link is listed but not entered.
std::vector<std::string> names_in(fs::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::ranges::sort(names);
    return names;
}

// Opens, writes and closes, handing back the first failure. The result of close counts as well,
// since a write can still fail there.
Result<void> write_through(platform::FileSystem& files, fs::path const& path, std::string_view bytes)
{
    auto file = TRY(files.open_for_writing(path, WriteStart::truncate));
    TRY(file.write_all(std::as_bytes(std::span(bytes))));
    return file.close();
}

class WalkedFileSystemTest : public testing::Test {
protected:
    // Member initializers run before this body, so the view is made while the game folder does not
    // exist yet; walked_from must accept such a root.
    WalkedFileSystemTest()
    {
        fs::create_directories(game / "data");
        fs::create_directories(outside);
        m_folder.write("outside/kept.bin", "kept");
    }

    // game/data replaced by a link to the outside folder.
    void plant_link_at_data()
    {
        fs::remove_all(game / "data");
        fs::create_directory_symlink(outside, game / "data");
    }

    // A tmpfs at game/disk and the outside folder bound over game/data, for
    // as long as it lives; the test must be in a mount namespace of its own.
    struct Mounts {
        test::ScopedMount disk;
        test::ScopedMount data;
    };
    // The constructor made game/data, but a mount needs a folder to sit on, so game/disk is made
    // here. Keep the result in a local of the test body: it then ends before the fixture's
    // m_folder does.
    Mounts mount_disk_and_data()
    {
        fs::create_directories(game / "disk");
        auto disk = test::ScopedMount::tmpfs(game / "disk");
        return { std::move(disk), test::ScopedMount::bind(outside, game / "data") };
    }

    // The order of these members matters: game and outside are computed from m_folder, and tree
    // from game, and members are initialized in the order of their declaration.
    test::TemporaryFolder m_folder;
    fs::path const game = m_folder.path() / "game";
    fs::path const outside = m_folder.path() / "outside";
    std::shared_ptr<platform::FileSystem> tree = platform::system_file_system().walked_from(game);
};

// One row of the table below. The source is a file beside the game folder, for the operations that
// take one. Results are reduced to Result<void> so that a single loop can check them all.
struct WriteCase {
    char const* name;
    std::function<Result<void>(platform::FileSystem&, fs::path const& game, fs::path const& source)> write;
};

} // namespace

TEST_F(
    WalkedFileSystemTest, a_link_on_the_way_stops_every_operation_with_its_name_and_nothing_behind_it_changes)
{
    // The rows run after data has become a link. If it were followed, those that write to or
    // remove kept.bin would change the file outside, and those that make a new name would leave it
    // next to kept.bin; the checks in the loop catch both.
    WriteCase const cases[] {
        WriteCase { "folders",
            [](auto& files, auto const& root, auto const&) {
                return files.create_directories(root / "data" / "sub");
            } },
        WriteCase { "open_for_writing",
            [](auto& files, auto const& root, auto const&) {
                return write_through(files, root / "data" / "kept.bin", "new");
            } },
        WriteCase { "write_file",
            [](auto& files, auto const& root, auto const&) {
                return files.write_file(root / "data" / "new.bin", "new", platform::Durability::buffered);
            } },
        WriteCase { "write_file_in_pieces",
            [](auto& files, auto const& root, auto const&) {
                return files.write_file_in_pieces(
                    root / "data" / "pieces.bin", [](auto const& write_piece) { return write_piece("new"); },
                    platform::Durability::buffered);
            } },
        WriteCase { "hard_link",
            [](auto& files, auto const& root, auto const& source) {
                return files.hard_link(source, root / "data" / "linked.bin");
            } },
        WriteCase { "copy_file",
            [](auto& files, auto const& root, auto const& source) {
                return files.copy_file(source, root / "data" / "kept.bin");
            } },
        WriteCase { "rename",
            [](auto& files, auto const& root, auto const&) {
                // The source has to exist, so that the refusal comes from the link in the
                // destination and not from a missing file.
                test::write_fixture_file(root, "moved.bin", "moved");
                return files.rename(root / "moved.bin", root / "data" / "moved.bin");
            } },
        WriteCase { "remove_tree",
            [](auto& files, auto const& root, auto const&) {
                return files.remove_tree(root / "data" / "kept.bin");
            } },
        WriteCase { "open_for_reading",
            [](auto& files, auto const& root, auto const&) -> Result<void> {
                // The opened file is dropped at once: only whether opening succeeded matters here.
                TRY(files.open_for_reading(root / "data" / "kept.bin"));
                return {};
            } },
        WriteCase { "remove_file",
            [](auto& files, auto const& root, auto const&) {
                return files.remove_file(root / "data" / "kept.bin");
            } },
    };
    auto const source = m_folder.write("source.bin", "source");
    plant_link_at_data();
    for (auto const& operation : cases) {
        SCOPED_TRACE(operation.name);

        auto const written = operation.write(*tree, game, source);

        ASSERT_FALSE(written);
        // Searched for, not compared whole, so an operation may put words of its own around the
        // refusal.
        EXPECT_NE(written.error().find(link_text(game / "data")), std::string::npos) << written.error();
        EXPECT_EQ(names_in(outside), std::vector<std::string> { "kept.bin" });
        EXPECT_EQ(test::read_whole_file(outside / "kept.bin"), "kept");
        // A count of 1 shows that no second name for the source was made anywhere, even where
        // names_in does not look.
        EXPECT_EQ(fs::hard_link_count(source), 1u);
    }
}

TEST_F(WalkedFileSystemTest, a_game_folder_that_is_a_link_is_not_entered)
{
    auto const real = m_folder.path() / "real";
    fs::rename(game, real);
    fs::create_directory_symlink(real, game);

    // This is the first use of the view, so it opens the game folder only now and meets the link.
    // Once the folder has been opened, a later swap no longer matters, as the last test shows.
    auto const made = tree->create_directories(game / "data" / "sub");

    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), link_text(game));
    EXPECT_FALSE(fs::exists(real / "data" / "sub"));
}

TEST_F(WalkedFileSystemTest, a_file_behind_a_link_is_no_regular_file_and_a_link_at_the_name_is_seen_as_one)
{
    m_folder.write("outside/file.bin", "x");
    plant_link_at_data();
    fs::create_symlink(outside / "file.bin", game / "named.bin");

    // Three different outcomes: a link on the way is an error, a link as the last name is an
    // answer of type symlink, and a missing folder on the way is an answer too, not_found. A
    // caller has to check for an error before reading the type.
    auto const behind = tree->status(game / "data" / "file.bin", LinkHandling::no_follow);
    auto const named = tree->status(game / "named.bin", LinkHandling::no_follow);
    auto const missing = tree->status(game / "missing" / "file.bin", LinkHandling::no_follow);

    ASSERT_FALSE(behind);
    EXPECT_EQ(behind.error(), link_text(game / "data"));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->type, FileType::symlink);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->type, FileType::not_found);
}

TEST_F(WalkedFileSystemTest, a_folder_swapped_for_a_link_after_it_was_opened_is_still_the_one_written_into)
{
    // This call makes the view open data and sub. The write below goes through those open folders,
    // wherever they have been moved, while the name data already leads outside. Without it the
    // write would meet the link and be refused.
    ASSERT_TRUE(tree->create_directories(game / "data" / "sub"));
    fs::rename(game / "data", game / "moved");
    fs::create_directory_symlink(outside, game / "data");

    ASSERT_TRUE(write_through(*tree, game / "data" / "sub" / "file.bin", "new"));

    EXPECT_EQ(test::read_whole_file(game / "moved" / "sub" / "file.bin"), "new");
    EXPECT_EQ(names_in(outside), std::vector<std::string> { "kept.bin" });
}

TEST_F(WalkedFileSystemTest, a_hard_link_is_made_to_the_file_itself_and_never_to_a_link_at_its_name)
{
    auto const installed = test::write_fixture_file(game, "data/file.bin", "installed");
    fs::create_symlink(outside / "kept.bin", game / "data" / "link.bin");
    ASSERT_TRUE(tree->create_directories(game / "staging"));

    ASSERT_TRUE(tree->hard_link(installed, game / "staging" / "file.bin"));
    auto const through_link = tree->hard_link(game / "data" / "link.bin", game / "staging" / "link.bin");

    EXPECT_TRUE(fs::equivalent(installed, game / "staging" / "file.bin"));
    ASSERT_FALSE(through_link);
    EXPECT_EQ(through_link.error(),
        "файл " + (game / "data" / "link.bin").string() + " является символической ссылкой (os error 40)");
    // symlink_status looks at the name itself, so a hard link made to the link would be found
    // here. Had the link been followed instead, the count below would be 2.
    EXPECT_FALSE(fs::exists(fs::symlink_status(game / "staging" / "link.bin")));
    EXPECT_EQ(fs::hard_link_count(outside / "kept.bin"), 1u);
}

TEST_F(WalkedFileSystemTest, a_removed_folder_is_made_again_before_a_write_lands_in_it)
{
    // Leaves the view with data and sub reached once. After the removal it must not go on using
    // them: Linux makes no new file in a removed folder, so the first write has to fail, and
    // create_directories has to make the folders anew instead of relying on having made them
    // before.
    ASSERT_TRUE(tree->create_directories(game / "data" / "sub"));
    ASSERT_TRUE(tree->remove_tree(game / "data"));

    auto const without_folder = write_through(*tree, game / "data" / "sub" / "file.bin", "lost?");
    ASSERT_TRUE(tree->create_directories(game / "data" / "sub"));
    ASSERT_TRUE(write_through(*tree, game / "data" / "sub" / "file.bin", "kept"));

    EXPECT_FALSE(without_folder);
    EXPECT_EQ(test::read_whole_file(game / "data" / "sub" / "file.bin"), "kept");
}

TEST_F(WalkedFileSystemTest, a_folder_renamed_through_the_view_is_reached_at_its_new_place)
{
    // The view has reached staging/data/sub before the rename, and the same names are made afresh
    // after it. If it still held the old folder under the old name, "staged" would land in
    // data2/sub; the two texts tell the places apart.
    ASSERT_TRUE(tree->create_directories(game / "staging" / "data" / "sub"));
    ASSERT_TRUE(tree->rename(game / "staging" / "data", game / "data2"));
    ASSERT_TRUE(tree->create_directories(game / "staging" / "data" / "sub"));

    ASSERT_TRUE(write_through(*tree, game / "staging" / "data" / "sub" / "file.bin", "staged"));
    ASSERT_TRUE(write_through(*tree, game / "data2" / "sub" / "file.bin", "moved"));

    EXPECT_EQ(test::read_whole_file(game / "staging" / "data" / "sub" / "file.bin"), "staged");
    EXPECT_EQ(test::read_whole_file(game / "data2" / "sub" / "file.bin"), "moved");
}

TEST_F(WalkedFileSystemTest, removing_a_tree_takes_a_link_in_it_away_and_leaves_what_it_names)
{
    test::write_fixture_file(game, "data/sub/file.bin", "x");
    // The link leads to a folder, so a removal that descended through it would delete kept.bin.
    fs::create_directory_symlink(outside, game / "data" / "sub" / "out");

    ASSERT_TRUE(tree->remove_tree(game / "data"));

    EXPECT_FALSE(fs::exists(game / "data"));
    EXPECT_EQ(names_in(outside), std::vector<std::string> { "kept.bin" });
}

// A disk or a bind mount at the very folder a removal names is not the
// game folder's: nothing on it is touched, as with one found deeper down.
TEST_F(WalkedFileSystemTest, a_mount_at_the_folder_a_removal_names_is_left_whole)
{
    // Mounting needs a namespace of the test's own, so this comes before any mount. Where the
    // system refuses one, the test is skipped with the reason and does not fail.
    if (auto const refused = test::enter_private_mount_namespace())
        GTEST_SKIP() << *refused;
    auto const mounts = mount_disk_and_data();
    // Written after mounting, so the photo lies on the tmpfs and not in the folder beneath it.
    m_folder.write("game/disk/saved/photo.jpg", "photo");

    for (auto const* name : { "disk", "data" }) {
        SCOPED_TRACE(name);
        auto const removed = tree->remove_tree(game / name);
        ASSERT_FALSE(removed);
        // EBUSY, unlike the EXDEV text for a mount on the way: here the mount is the very folder
        // to be removed.
        EXPECT_EQ(removed.error(), "Device or resource busy (os error 16)");
    }
    EXPECT_EQ(test::read_whole_file(game / "disk/saved/photo.jpg"), "photo");
    EXPECT_EQ(test::read_whole_file(outside / "kept.bin"), "kept");
}

TEST_F(WalkedFileSystemTest, a_view_of_a_fault_injecting_file_system_shares_its_faults_and_journal)
{
    platform::FaultInjectingFileSystem faults;
    auto const view = faults.walked_from(game);
    // Armed on the original after the view was made, the fault still has to hit the view's first
    // write_file; the second goes through. The failed call is journalled too, which makes 2
    // entries.
    faults.fail_nth(1, EACCES, platform::FileOperation::write_file);

    auto const outside_write = view->write_file(outside / "state.json", "{}", platform::Durability::buffered);
    auto const inside_write = view->write_file(game / "state.json", "{}", platform::Durability::buffered);

    ASSERT_FALSE(outside_write);
    EXPECT_EQ(outside_write.error(), "Permission denied (os error 13)");
    EXPECT_TRUE(inside_write) << inside_write.error();
    EXPECT_EQ(faults.journal().size(), 2u);
}

TEST_F(WalkedFileSystemTest, the_folders_kept_open_stay_few_however_many_a_run_reaches)
{
    // Listing /proc/self/fd opens a descriptor that is counted as well. Both counts include it, so
    // it drops out of the difference.
    auto const open_descriptors
        = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()); };
    auto const before = open_descriptors();

    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(tree->create_directories(game / ("folder" + std::to_string(i)) / "sub"));

    // The loop passes through 801 folders: the game folder, 400 in it and a sub in each. Keeping
    // them all open would go far past this bound. folder0 was reached first, and the write below
    // shows that it can still be used after so many others.
    EXPECT_LE(open_descriptors() - before, 130);
    ASSERT_TRUE(write_through(*tree, game / "folder0" / "sub" / "file.bin", "first"));
    EXPECT_EQ(test::read_whole_file(game / "folder0" / "sub" / "file.bin"), "first");
}

// A disk or a bind mount at a folder of the game is told apart from the
// game folder's own folders, as Windows tells a mounted volume by its
// reparse point; a folder inside the disk is the disk's own.
TEST_F(WalkedFileSystemTest, a_folder_where_a_disk_or_a_bind_mount_is_mounted_is_a_mount_point)
{
    if (auto const refused = test::enter_private_mount_namespace())
        GTEST_SKIP() << *refused;
    auto const mounts = mount_disk_and_data();
    fs::create_directories(game / "disk" / "inner");
    fs::create_directories(game / "plain");
    fs::create_directory_symlink(outside, game / "link");

    // The outside folder lies on the same file system as the game folder, so the bind at data has
    // its parent's device number, and comparing those numbers would miss it. The link leads to
    // that same folder and is still no mount point.
    for (auto const& [name, mounted] : std::vector<std::pair<char const*, bool>> {
             { "disk", true }, { "data", true }, { "plain", false }, { "link", false } }) {
        SCOPED_TRACE(name);
        auto const status = tree->status(game / name, LinkHandling::no_follow);
        ASSERT_TRUE(status) << status.error();
        EXPECT_EQ(status->mount_point, mounted);
    }
}

// A disk or a bind mount is a junction on Windows, and the view goes
// through one no more than through a link: whatever the view opens, it opens
// no folder on another file system than the folder holding it, the first
// time it reaches the folder and every time it opens it again.
TEST_F(WalkedFileSystemTest, no_operation_goes_into_a_disk_or_a_bind_mount_on_the_way)
{
    if (auto const refused = test::enter_private_mount_namespace())
        GTEST_SKIP() << *refused;
    auto const mounts = mount_disk_and_data();
    m_folder.write("game/disk/inner/photo.jpg", "photo");

    // Each pair holds the mount the error must name and a path below it. For photo.jpg, two levels
    // down, the walk has to stop at disk and never get as far as inner.
    for (auto const& [mount, path] :
        std::vector<std::pair<fs::path, fs::path>> { { game / "disk", game / "disk" / "inner" / "photo.jpg" },
            { game / "disk", game / "disk" / "inner" }, { game / "data", game / "data" / "kept.bin" } }) {
        SCOPED_TRACE(path.string());
        auto const status = tree->status(path, LinkHandling::no_follow);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), mount_text(mount));
        EXPECT_EQ(test::failure_of(tree->read_file(path)), mount_text(mount));
        EXPECT_EQ(test::failure_of(tree->remove_file(path)), mount_text(mount));
    }
    // Listing has to open the mounted folder itself and so fails at it, whereas status on the same
    // path answers, with mount_point set.
    EXPECT_EQ(test::failure_of(tree->list_folder(game / "disk")), mount_text(game / "disk"));
    EXPECT_EQ(test::read_whole_file(game / "disk/inner/photo.jpg"), "photo");
    EXPECT_EQ(test::read_whole_file(outside / "kept.bin"), "kept");
}

// Past the folders a view keeps open it lets them go and opens a folder
// again by its name: a disk bound over a folder it had already opened is
// refused then too, so a removal that goes on after the bind takes only the
// files of the folder it opened first, never the disk's.
TEST_F(WalkedFileSystemTest, a_disk_bound_over_an_opened_folder_is_refused_once_the_folder_is_opened_again)
{
    if (auto const refused = test::enter_private_mount_namespace())
        GTEST_SKIP() << *refused;
    // More folders than the view keeps open. With too few, Data would stay open from the first
    // removal on and the test would see no refusal.
    constexpr int folders = 200;
    auto const folder_name = [](int index) { return "d" + std::to_string(1000 + index); };
    auto const disk = m_folder.path() / "disk";
    for (int index = 0; index < folders; ++index) {
        // The disk gets the same names as the game's Data, so a removal that went through the bind
        // would find a file to delete and the last loop would notice.
        m_folder.write("game/Tervak/Data/" + folder_name(index) + "/f", "the game's");
        m_folder.write("disk/" + folder_name(index) + "/f", "the player's");
    }
    auto const data = game / "Tervak" / "Data";
    // Opens Data before the bind, so the removals that follow start out in the game's own folder,
    // now hidden under the disk.
    ASSERT_TRUE(tree->remove_file(data / folder_name(0) / "f"));
    auto const bound = test::ScopedMount::bind(disk, data);

    // Which removal is refused first depends on when the view lets Data go, so refusals are
    // counted and no index is fixed. Removals that succeed before that take the game's files.
    int refusals = 0;
    for (int index = 1; index < folders; ++index) {
        auto const removed = tree->remove_file(data / folder_name(index) / "f");
        if (!removed) {
            EXPECT_EQ(removed.error(), mount_text(data));
            ++refusals;
        }
    }
    EXPECT_GT(refusals, 0) << "the view never opened the folder again";
    for (int index = 0; index < folders; ++index)
        EXPECT_EQ(test::read_whole_file(disk / folder_name(index) / "f"), "the player's") << index;
}

// Past the folders a view keeps open, it lets them go but the game folder:
// what the view reaches afterwards is still below the folder it started
// from, even where someone has put a link at that folder's name since.
TEST_F(WalkedFileSystemTest, the_game_folder_first_opened_stays_the_one_walked_from)
{
    // Makes the view open the game folder while the name still leads to it.
    ASSERT_TRUE(tree->create_directories(game / "first"));
    auto const moved = m_folder.path() / "moved";
    fs::rename(game, moved);
    fs::create_directory_symlink(outside, game);

    // Two more folders a round, 400 in all, make the view let earlier ones go. If the game folder
    // were among them, opening it again by name would meet the link and a later round would fail.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(tree->create_directories(game / ("later" + std::to_string(i)) / "sub")) << i;

    // Checked for the last round, when the most folders have been let go, and at the moved place,
    // since the old name now leads outside.
    EXPECT_TRUE(fs::is_directory(moved / "later199" / "sub"));
    EXPECT_EQ(names_in(outside), std::vector<std::string> { "kept.bin" });
}
