/*
 * Checks that a running program is known by the file it runs from, not by its path or its bytes,
 * with the test's own process as the running one.
 */
#include "platform/program_in_use.h"

#include "platform/executable_path.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

namespace tervak::platform {
namespace {

namespace fs = std::filesystem;

TEST(ProgramInUse, a_process_runs_its_own_file_and_not_a_copy_of_it)
{
    auto const self = system_executable_locator().executable_path();
    ASSERT_TRUE(self) << self.error();
    test::TemporaryFolder folder { "tervak-program-in-use" };
    auto const copy = folder.path() / "copy";
    fs::copy_file(*self, copy);
    // A hard link is the same file under another name, while the copy has equal bytes in another
    // file.
    fs::create_hard_link(*self, folder.path() / "second-name");

    EXPECT_TRUE(process_runs_program(::getpid(), *self));
    EXPECT_TRUE(process_runs_program(::getpid(), folder.path() / "second-name"));
    EXPECT_TRUE(program_is_running(*self));
    EXPECT_FALSE(process_runs_program(::getpid(), copy));
    EXPECT_FALSE(program_is_running(copy));
    EXPECT_FALSE(process_runs_program(::getpid(), folder.path() / "missing"));
    // Some system calls take 0 for the calling process; here it must match nothing.
    EXPECT_FALSE(process_runs_program(0, *self));
}

} // namespace
} // namespace tervak::platform
