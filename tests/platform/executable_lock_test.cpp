/*
 * Checks who can hold an ExecutableLock at the same time, what the lock is tied to and how long a
 * start waits for it; a last test covers the mode make_program_file sets. A lock lasts as long as
 * its object, so the scopes and the named variables in these tests decide when it is let go.
 * Conflicts show up between two locks of the same process, so no second process is started.
 */
#include "platform/executable_lock.h"

#include "platform/executable_bit.h"
#include "platform/executable_path.h"
#include "support/file_mode.h"
#include "support/fixture_files.h"
#include "support/temporary_folder.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tervak::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ExecutableLock, a_running_launcher_keeps_the_updater_from_its_executable_until_it_lets_go)
{
    // The locks live in the user's private folder.
    test::TemporaryLauncherHome home;
    auto const executable = system_executable_locator().executable_path();
    ASSERT_TRUE(executable) << executable.error();
    {
        auto const held = ExecutableLock::hold_running_executable(1s);
        ASSERT_TRUE(held) << held.error().text;
        auto const refused = ExecutableLock::try_exclusive(*executable);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().text, "Resource temporarily unavailable (os error 11)");
        EXPECT_FALSE(refused.error().locks_unsupported);
    }
    // The hold ended with the scope above. The lock taken here is a temporary and is let go at the
    // end of the statement.
    EXPECT_TRUE(ExecutableLock::try_exclusive(*executable));
    auto const missing = ExecutableLock::try_exclusive(executable->parent_path() / "no-such-launcher");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
    EXPECT_FALSE(missing.error().locks_unsupported);
}

// The updater renames the new launcher over the old one's name and keeps the
// old file as Tervak.exe.previous, a second name of it: the lock goes with
// the file. It is the player's own, in the private folder, so a lock that
// anyone may take on the executable itself changes nothing.
TEST(ExecutableLock, the_lock_goes_with_the_file_and_not_with_its_name_or_the_files_own_locks)
{
    test::TemporaryLauncherHome home;
    auto const launcher = test::write_fixture_file(home.exe_dir(), "Tervak.exe", "OLD");
    auto const backup = home.exe_dir() / "Tervak.exe.previous";
    fs::create_hard_link(launcher, backup);
    int const on_the_file = ::open(launcher.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(on_the_file, 0);
    // This lock stays in place through all the attempts below. If ExecutableLock used flock on the
    // executable itself, the first of them would be refused.
    ASSERT_EQ(::flock(on_the_file, LOCK_EX), 0);
    {
        auto const old_file = ExecutableLock::try_exclusive(launcher);
        ASSERT_TRUE(old_file) << old_file.error().text;
        auto const second_name = ExecutableLock::try_exclusive(backup);
        ASSERT_FALSE(second_name);
        EXPECT_EQ(second_name.error().text, "Resource temporarily unavailable (os error 11)");

        auto const replacement = test::write_fixture_file(home.exe_dir(), "new.exe", "NEW");
        fs::rename(replacement, launcher);
        // The name now leads to a new file, which is free even though old_file is still held; the
        // old file lives on under the backup name.
        EXPECT_TRUE(ExecutableLock::try_exclusive(launcher));
    }
    ::close(on_the_file);
    for (auto const& entry : fs::directory_iterator(home.runtime_dir() / "tervak")) {
        struct stat info { };
        // lstat does not follow links, so a link among the lock files would show as one and fail
        // the check for a regular file.
        ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << entry.path();
        EXPECT_EQ(info.st_mode & 07777, 0600u) << entry.path();
    }
}

// No start waits for good on an updater that never lets go.
TEST(ExecutableLock, a_start_waits_on_an_exclusive_lock_only_as_long_as_it_is_told)
{
    test::TemporaryLauncherHome home;
    auto const executable = system_executable_locator().executable_path();
    ASSERT_TRUE(executable) << executable.error();
    auto const updating = ExecutableLock::try_exclusive(*executable);
    ASSERT_TRUE(updating) << updating.error().text;
    // Taken just before the call, so the lower bound below proves that the full 300 ms were waited
    // and the start did not give up at the first refusal.
    auto const started = std::chrono::steady_clock::now();
    auto const held = ExecutableLock::hold_running_executable(300ms);
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error().text, "Resource temporarily unavailable (os error 11)");
    EXPECT_FALSE(held.error().locks_unsupported);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
}

TEST(ExecutableBit, programs_the_launcher_writes_get_the_mode_of_an_installed_program)
{
    test::TemporaryFolder folder { "tervak-program-mode" };
    auto const program = test::write_fixture_file(folder.path(), "TervakUpdater.exe", "image");
    // Starts from 0600, so the execute bits, and the read bits for group and others, can only come
    // from make_program_file.
    std::filesystem::permissions(
        program, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_TRUE(make_program_file(program));
    EXPECT_EQ(test::mode_of(program), 0755u);
}

} // namespace
} // namespace tervak::platform
