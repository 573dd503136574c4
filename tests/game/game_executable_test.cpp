/*
 * Places small files in a temporary game folder and checks which executable the lookup settles on,
 * and under what relative name. A requested name is tried as it stands, with a leading "Tervak/"
 * removed, and with one or two added, so a folder chosen a level too high or too low still works.
 * Only regular files inside the folder count. The last test covers the text key made from an
 * install folder, which needs no files.
 */
#include "game/game_executable.h"

#include "support/fixture_files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

using namespace tervak::game;
namespace fs = std::filesystem;

namespace {

class GameFolder : public testing::Test {
protected:
    // The folder has to exist even for tests that place nothing in it: a path through "game/.."
    // resolves only when "game" is there.
    void SetUp() override { fs::create_directories(folder); }

    void place(std::string_view relative) const { tervak::test::write_fixture_file(folder, relative, "exe"); }

    tervak::test::TemporaryFolder temporary;
    fs::path root = temporary.path();
    fs::path folder = root / "game";
};

TEST_F(GameFolder, finds_the_name_as_given_and_one_level_shallower)
{
    place("Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe");
    EXPECT_EQ(resolve_game_path(folder, shipping_executable_path()),
        (FoundExecutable { folder / "Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe",
            "Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe" }));

    // Starting one level down, the full name would need a third "Tervak" folder. Dropping one
    // finds the file, and the relative name is the shortened one, counted from the folder passed
    // in.
    auto const shallow = resolve_game_path(folder / "Tervak", shipping_executable_path());
    ASSERT_TRUE(shallow.has_value());
    EXPECT_EQ(shallow->relative_name, "Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe");
    EXPECT_EQ(shallow->full_path, folder / "Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe");
}

TEST_F(GameFolder, reads_backslashes_as_separators_and_tries_deeper_for_a_bare_name)
{
    place("Tervak/Tervak/Binaries/Win64/Tervak.exe");
    auto const backslashed = resolve_game_path(folder, "Tervak\\Tervak\\Binaries\\Win64\\Tervak.exe");
    ASSERT_TRUE(backslashed.has_value());
    EXPECT_EQ(backslashed->relative_name, "Tervak/Tervak/Binaries/Win64/Tervak.exe");

    // Two "Tervak/" are put in front here, and one for Other.exe below; the result reports the
    // lengthened name.
    auto const deep = resolve_game_path(folder, "Binaries/Win64/Tervak.exe");
    ASSERT_TRUE(deep.has_value());
    EXPECT_EQ(deep->relative_name, "Tervak/Tervak/Binaries/Win64/Tervak.exe");

    place("Tervak/Other.exe");
    EXPECT_EQ(resolve_game_path(folder, "Other.exe")->relative_name, "Tervak/Other.exe");
}

TEST_F(GameFolder, shortens_only_the_exact_prefix)
{
    place("Binaries/Win64/Tervak.exe");
    // The file is there, but a lower-case "tervak/" is not recognised as the prefix, so it is not
    // removed.
    EXPECT_EQ(resolve_game_path(folder, "tervak/Binaries/Win64/Tervak.exe"), std::nullopt);
    EXPECT_EQ(resolve_game_path(folder, "Tervak/Binaries/Win64/Tervak.exe")->relative_name,
        "Binaries/Win64/Tervak.exe");
}

TEST_F(GameFolder, does_not_count_a_folder_in_the_executable_place)
{
    fs::create_directories(folder / shipping_executable_path());
    EXPECT_EQ(resolve_game_path(folder, shipping_executable_path()), std::nullopt);
    EXPECT_EQ(find_game_executable(folder), std::nullopt);
}

TEST_F(GameFolder, refuses_names_that_leave_the_folder_even_when_the_file_exists)
{
    tervak::test::write_fixture_file(root, "outside.exe", "exe");
    // Shows that the file can be reached from the folder, so the empty results below come from
    // refusing the name and not from a missing file.
    EXPECT_TRUE(fs::is_regular_file(folder / "../outside.exe"));
    // The absolute name matters because joining it to a folder with `/` discards the folder.
    for (auto const& name :
        { std::string("../outside.exe"), std::string("..\\outside.exe"), (root / "outside.exe").string(),
            std::string("Tervak/../../outside.exe"), std::string("./../outside.exe") })
        EXPECT_EQ(resolve_game_path(folder, name), std::nullopt) << name;
}

TEST_F(GameFolder, prefers_the_shipping_executable)
{
    place("Tervak/Tervak/Binaries/Win64/Tervak.exe");
    // Asked before the shipping file exists, to show that the second name is accepted alone and
    // then loses its place.
    EXPECT_EQ(find_game_executable(folder)->relative_name, second_known_executable_path());
    place("Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe");
    EXPECT_EQ(find_game_executable(folder)->relative_name, shipping_executable_path());
}

TEST_F(GameFolder, first_existing_candidate_skips_missing_files_and_folders)
{
    fs::create_directories(folder / "a");
    place("b");
    place("c");
    // List order decides: "a" is a folder and "missing" is absent, so "b" wins although "c" exists
    // too.
    EXPECT_EQ(first_existing_candidate({ "a", "missing", "b", "c" }, folder)->relative_name, "b");
    EXPECT_EQ(first_existing_candidate({ "a", "missing" }, folder), std::nullopt);
}

TEST(FirstRunFolderKey, lowers_ascii_capitals_of_the_trimmed_folder)
{
    EXPECT_EQ(first_run_folder_key("  D:\\Games\\Tervak\\tervak ", "E:\\X"), "d:\\games\\tervak\\tervak");
    EXPECT_EQ(first_run_folder_key(std::nullopt, "E:\\X"), "e:\\x");
    // Only the drive letter changes; capitals outside ASCII keep their case.
    EXPECT_EQ(first_run_folder_key("C:\\Игры\\ÄÖ", std::nullopt), "c:\\Игры\\ÄÖ");
    // A blank first folder gives no key and does not fall back to the second, unlike an absent
    // one.
    EXPECT_EQ(first_run_folder_key(" ", "E:\\X"), std::nullopt);
    EXPECT_EQ(first_run_folder_key(std::nullopt, std::nullopt), std::nullopt);
}

} // namespace
