#include "platform/environment.h"
#include "platform/executable_path.h"
#include "platform/os_error.h"
#include "support/fixture_files.h"
#include "support/temporary_folder.h"
#include "support/temporary_launcher_home.h"
#include "support/test_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

using namespace tervak;

TEST(OsError, texts_end_with_the_code_in_the_windows_form)
{
    EXPECT_EQ(platform::os_error_text(ENOSPC), "No space left on device (os error 28)");
    EXPECT_EQ(platform::os_error_text(ENOENT), "No such file or directory (os error 2)");
    errno = EACCES;
    EXPECT_EQ(platform::last_os_error_text(), "Permission denied (os error 13)");
}

TEST(Environment, a_value_that_is_not_utf8_counts_as_absent_and_an_empty_one_is_present)
{
    test::ScopedEnvironment environment;
    environment.set("TERVAK_TEST_VALUE", "\xd0\x9f\xd1\x83\xd1\x82\xd1\x8c");
    environment.set("TERVAK_TEST_BROKEN", "abc\xff");
    environment.set("TERVAK_TEST_EMPTY", "");
    environment.unset("TERVAK_TEST_UNSET");

    EXPECT_EQ(platform::environment_variable("TERVAK_TEST_VALUE"), "\xd0\x9f\xd1\x83\xd1\x82\xd1\x8c");
    EXPECT_EQ(platform::environment_variable("TERVAK_TEST_BROKEN"), std::nullopt);
    EXPECT_EQ(platform::environment_variable("TERVAK_TEST_EMPTY"), "");
    EXPECT_EQ(platform::environment_variable("TERVAK_TEST_UNSET"), std::nullopt);
    // A path is bytes: the same value counts there.
    EXPECT_EQ(platform::environment_path("TERVAK_TEST_BROKEN"), std::filesystem::path("abc\xff"));
    EXPECT_EQ(platform::environment_path("TERVAK_TEST_EMPTY"), std::nullopt);
}

TEST(ExecutablePath, the_system_answers_this_program_and_a_test_can_place_it_elsewhere)
{
    auto const real = platform::current_executable_path();
    ASSERT_TRUE(real) << real.error();
    EXPECT_EQ(*real, std::filesystem::canonical("/proc/self/exe"));
    {
        test::FixedExecutableLocator const fake(std::filesystem::path("/opt/elsewhere/Tervak.exe"));
        test::ScopedExecutableLocator const installed(fake);
        EXPECT_EQ(platform::current_executable_path(), std::filesystem::path("/opt/elsewhere/Tervak.exe"));
        EXPECT_EQ(platform::system_executable_locator().executable_path(), real);
    }
    EXPECT_EQ(platform::current_executable_path(), real);
}

// A running program whose file is kept under a second name while another
// file is renamed over its path, as a previous launcher is put back over the
// one that runs, still names the path it was started from, as Windows does:
// it is still the program of that folder.
TEST(ExecutablePath, a_program_whose_file_is_replaced_while_it_runs_names_the_path_it_was_started_from)
{
    namespace fs = std::filesystem;
    test::TemporaryFolder folder;
    auto const program = folder.path() / "Tervak.exe";
    fs::copy_file(TERVAK_START_PATH_PROBE, program);
    auto const ready = folder.path() / "ready";
    auto const go = folder.path() / "go";
    auto const output = folder.path() / "probe.log";
    auto const pid = test::start_program({ program.string(), ready.string(), go.string() }, output);
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(ready) || !test::program_running(pid); }));
    fs::create_hard_link(program, folder.path() / "Tervak.exe.failed-update");
    fs::copy_file(TERVAK_START_PATH_PROBE, folder.path() / "Tervak.exe.previous");
    fs::rename(folder.path() / "Tervak.exe.previous", program);
    test::write_fixture_file(folder.path(), "go", "");
    int const status = test::wait_for_exit(pid, std::chrono::minutes(1));
    if (status == -1)
        test::stop_program(pid);
    EXPECT_EQ(status, 0) << test::read_whole_file(output);
    EXPECT_EQ(test::read_whole_file(output), program.string() + "\n");
}
