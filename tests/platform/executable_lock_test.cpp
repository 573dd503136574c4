#include "platform/executable_lock.h"

#include "platform/executable_bit.h"
#include "platform/executable_path.h"
#include "support/file_mode.h"
#include "support/fixture_files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

namespace tervak::platform {
namespace {

TEST(ExecutableLock, a_running_launcher_keeps_the_updater_from_its_executable_until_it_lets_go)
{
    auto const executable = system_executable_locator().executable_path();
    ASSERT_TRUE(executable) << executable.error();
    {
        auto const held = ExecutableLock::hold_running_executable();
        ASSERT_TRUE(held) << held.error().text;
        auto const refused = ExecutableLock::try_exclusive(*executable);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().text, "Resource temporarily unavailable (os error 11)");
        EXPECT_FALSE(refused.error().locks_unsupported);
    }
    EXPECT_TRUE(ExecutableLock::try_exclusive(*executable));
    auto const missing = ExecutableLock::try_exclusive(executable->parent_path() / "no-such-launcher");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
    EXPECT_FALSE(missing.error().locks_unsupported);
}

TEST(ExecutableBit, programs_the_launcher_writes_get_the_mode_of_an_installed_program)
{
    test::TemporaryFolder folder { "tervak-program-mode" };
    auto const program = test::write_fixture_file(folder.path(), "TervakUpdater.exe", "image");
    std::filesystem::permissions(
        program, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_TRUE(make_program_file(program));
    EXPECT_EQ(test::mode_of(program), 0755u);
}

} // namespace
} // namespace tervak::platform
