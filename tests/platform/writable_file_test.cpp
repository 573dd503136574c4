/*
 * Checks that writing through WritableFile leaves a file reached over a link untouched. Both tests
 * start from a folder where a hard and a symbolic link to an outside file sit at the paths to be
 * written, and read that file back afterwards. Starting afresh replaces the link, while appending
 * is refused.
 */
#include "platform/writable_file.h"

#include "support/fixture_files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string_view>

using namespace tervak;
using platform::WritableFile;
using platform::WriteStart;
namespace fs = std::filesystem;

namespace {

// TRY returns the first error to the caller, so a refused open comes back with its own text; the
// result of close is passed on too.
Result<void> write_text(fs::path const& path, WriteStart start, std::string_view text)
{
    auto file = TRY(WritableFile::open(path, start));
    TRY(file.write_all(std::as_bytes(std::span(text.data(), text.size()))));
    return file.close();
}

// An installed file outside, and a hard and a symbolic link to it where a
// write is about to go.
struct LinkedFolder {
    LinkedFolder()
    {
        fs::create_hard_link(outside, hard);
        fs::create_symlink(outside, soft);
    }

    // Has to stay the first member: the paths below are built from it in order of declaration, and
    // the constructor's body links to them afterwards.
    test::TemporaryFolder folder { "tervak-writable" };
    fs::path const outside = folder.write("outside/installed.pak", "installed bytes");
    fs::path const hard = folder.path() / "hard.partial";
    fs::path const soft = folder.path() / "soft.partial";
};

TEST(WritableFile, a_new_file_takes_the_place_of_a_link_and_what_it_names_stays_as_it_was)
{
    LinkedFolder const linked;
    // Binds by position, so the names follow the order of LinkedFolder's members.
    auto const& [folder, outside, hard, soft] = linked;
    for (auto const& path : { hard, soft }) {
        ASSERT_TRUE(write_text(path, WriteStart::truncate, "new")) << path;
        EXPECT_EQ(test::read_whole_file(path), "new") << path;
        EXPECT_FALSE(fs::is_symlink(path)) << path;
    }
    EXPECT_EQ(test::read_whole_file(outside), "installed bytes");
    // The hard link had raised the count to 2; back at 1, its name now belongs to a separate file.
    EXPECT_EQ(fs::hard_link_count(outside), 1u);
}

TEST(WritableFile, appending_never_goes_through_a_link)
{
    LinkedFolder const linked;
    auto const& [folder, outside, hard, soft] = linked;
    auto const through_hard = write_text(hard, WriteStart::append, "more");
    ASSERT_FALSE(through_hard);
    EXPECT_EQ(through_hard.error(), "Too many links (os error 31)");
    auto const through_soft = write_text(soft, WriteStart::append, "more");
    ASSERT_FALSE(through_soft);
    EXPECT_EQ(through_soft.error(), "Too many levels of symbolic links (os error 40)");
    EXPECT_EQ(test::read_whole_file(outside), "installed bytes");
    // The first append creates the file and the second adds to it, since a file with a single name
    // is accepted.
    ASSERT_TRUE(write_text(folder.path() / "own.partial", WriteStart::append, "ab"));
    ASSERT_TRUE(write_text(folder.path() / "own.partial", WriteStart::append, "cd"));
    EXPECT_EQ(test::read_whole_file(folder.path() / "own.partial"), "abcd");
}

} // namespace
