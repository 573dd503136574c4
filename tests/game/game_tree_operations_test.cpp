/*
 * Exercises three helpers without depending on the machine's disks: version strings become folder
 * names, real entries in a temporary folder are probed for a staging subfolder, and a running best
 * drive is carried across a table of free space. The drive test feeds each result into the next
 * call, so the order of its steps matters.
 */
#include "game/game_tree_operations.h"

#include "support/fixture_files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <map>

using namespace tervak::game;
namespace fs = std::filesystem;

namespace {

TEST(VersionFolderName, keeps_one_character_for_every_character_of_the_version)
{
    EXPECT_EQ(sanitize_version_name("1.2.3-beta+build.7"), "1.2.3-beta-build.7");
    EXPECT_EQ(sanitize_version_name("1.2_3"), "1.2-3");
    EXPECT_EQ(sanitize_version_name("1 2"), "1-2");
    EXPECT_EQ(sanitize_version_name("версия1"), "------1");
    EXPECT_EQ(sanitize_version_name("a/../b\\c"), "a-..-b-c");
    // The emoji takes four bytes but is one code point, so it yields one hyphen; replacing byte by
    // byte would give four.
    EXPECT_EQ(sanitize_version_name("\xF0\x9F\x98\x80x"), "-x");
    EXPECT_EQ(sanitize_version_name(""), "");
}

TEST(StagingSubfolder, is_a_folder_named_staging_inside_the_entry)
{
    tervak::test::TemporaryFolder temporary;
    auto const& area = temporary.path();
    fs::create_directories(area / "with" / "staging");
    fs::create_directories(area / "without");
    tervak::test::write_fixture_file(area, "file-staging/staging", "x");
    tervak::test::write_fixture_file(area, "plain-file", "x");
    fs::create_directory_symlink(area / "with", area / "link");

    EXPECT_TRUE(has_staging_subfolder(area / "with"));
    EXPECT_TRUE(has_staging_subfolder(area / "link"));
    EXPECT_FALSE(has_staging_subfolder(area / "without"));
    EXPECT_FALSE(has_staging_subfolder(area / "file-staging"));
    EXPECT_FALSE(has_staging_subfolder(area / "plain-file"));
    // The helper accepts a result, so a failed directory entry can be passed straight in and
    // counts as having no staging folder.
    EXPECT_FALSE(has_staging_subfolder(tervak::Result<fs::path>(tervak::failure("listing failed"))));
}

class TableFreeSpace : public tervak::platform::FreeSpaceQuery {
public:
    std::map<fs::path, std::uint64_t> volumes;
    tervak::Result<std::uint64_t> available_bytes(fs::path const& path) const override
    {
        auto const found = volumes.find(path);
        if (found == volumes.end())
            return tervak::failure("No such device (os error 19)");
        return found->second;
    }
};

TEST(DriveFreeSpace, keeps_the_roomiest_volume_with_ties_to_the_later_one)
{
    TableFreeSpace space;
    space.volumes = { { "/c", 100 }, { "/d", 300 }, { "/e", 300 }, { "/f", 50 } };
    BestDrive best { 100, "/c" };
    best = drive_free_space(best, "/d", space);
    EXPECT_EQ(best, (BestDrive { 300, "/d" }));
    // A volume whose query fails leaves the best so far untouched instead of ending the search.
    best = drive_free_space(best, "/missing", space);
    EXPECT_EQ(best, (BestDrive { 300, "/d" }));
    // 300 against 300 goes to the newcomer, so the comparison must accept equality; a strict one
    // would keep /d.
    best = drive_free_space(best, "/e", space);
    EXPECT_EQ(best, (BestDrive { 300, "/e" }));
    best = drive_free_space(best, "/f", space);
    EXPECT_EQ(best, (BestDrive { 300, "/e" }));
}

} // namespace
