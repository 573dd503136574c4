/*
 * Checks the two ways is_same_path compares. When both paths exist they are compared as the files
 * they lead to, so links, dots and doubled slashes make no difference; when either is missing, the
 * components are compared as written. Each test walks a table of pairs and prints the pair that
 * disagrees.
 */
#include "core/same_path.h"

#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tervak::core {
namespace {

namespace fs = std::filesystem;

TEST(SamePath, paths_that_exist_are_compared_as_the_files_they_name)
{
    test::TemporaryFolder root { "tervak-same-path" };
    auto const launcher = root.write("Games/Tervak/Tervak.exe", "launcher");
    // Same file name and same bytes as the launcher: a comparison by name or by content would take
    // the two for one.
    auto const other = root.write("Games/Other/Tervak.exe", "launcher");
    // Makes linked/Tervak.exe lead to the launcher through a folder link, which a comparison of
    // the texts alone could not find.
    fs::create_symlink(root.path() / "Games" / "Tervak", root.path() / "linked");
    auto const text = [&](std::string const& relative) { return (root.path() / relative).string(); };
    struct Case {
        std::string a;
        std::string b;
        bool same;
    };
    Case const cases[] = {
        { launcher.string(), text("linked/Tervak.exe"), true },
        { launcher.string(), text("Games/./Tervak//Tervak.exe"), true },
        { launcher.string(), text("Games/Other/../Tervak/Tervak.exe"), true },
        { text("Games/Tervak/"), text("Games/Tervak"), true },
        { launcher.string(), other.string(), false },
        // One of the two does not exist: both are compared as written.
        { launcher.string(), text("Games/Tervak/./Tervak.exe.missing"), false },
    };
    for (auto const& entry : cases)
        EXPECT_EQ(is_same_path(entry.a, entry.b), entry.same) << entry.a << " vs " << entry.b;
}

TEST(SamePath, paths_that_do_not_exist_are_compared_component_by_component)
{
    struct Case {
        char const* a;
        char const* b;
        bool same;
    };
    // "." components and empty ones drop out, so "/no-such-folder/./Games/." equals
    // "/no-such-folder/Games". Letter case and a leading slash still count.
    Case const cases[] = {
        { "/no-such-folder/Games/./Tervak/Tervak.exe", "/no-such-folder/Games/Tervak/Tervak.exe", true },
        { "/no-such-folder/./Games/.", "/no-such-folder/Games", true },
        { "/no-such-folder//Games/", "/no-such-folder/Games", true },
        { "no-such-folder/Games", "./no-such-folder/Games", true },
        { "/no-such-folder/Games", "/no-such-folder/games", false },
        // ".." is a component of its own: nothing is resolved without the file system.
        { "/no-such-folder/x/../Games", "/no-such-folder/Games", false },
        { "/no-such-folder/Games", "no-such-folder/Games", false },
    };
    for (auto const& entry : cases)
        EXPECT_EQ(is_same_path(entry.a, entry.b), entry.same) << entry.a << " vs " << entry.b;
}

} // namespace
} // namespace tervak::core
