#include "platform/program_version.h"

#include "platform/executable_path.h"
#include "support/fixture_files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tervak::platform {
namespace {

namespace fs = std::filesystem;

TEST(ProgramVersion, is_read_from_the_program_file_and_only_from_a_whole_one)
{
    auto const self = system_executable_locator().executable_path();
    ASSERT_TRUE(self) << self.error();
    EXPECT_EQ(read_program_version(*self), std::optional<std::string>("9.8.7-tests"));

    test::TemporaryFolder folder { "tervak-program-version" };
    auto const image = test::read_whole_file(*self);
    fs::create_symlink(*self, folder.path() / "linked");
    struct Case {
        char const* name;
        fs::path path;
    };
    Case const cases[] = {
        { "another program", TERVAK_PROCESS_PROBE },
        { "the first half of the program", folder.write("half", image.substr(0, image.size() / 2)) },
        { "a program's head alone", folder.write("head", image.substr(0, 64)) },
        { "a text", folder.write("text", "2.8.59") },
        { "a link to the program", folder.path() / "linked" },
        { "nothing", folder.path() / "missing" },
        { "a folder", folder.path() },
    };
    for (auto const& entry : cases)
        EXPECT_EQ(read_program_version(entry.path), std::nullopt) << entry.name;
}

} // namespace
} // namespace tervak::platform
