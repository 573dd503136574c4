#include "platform/environment.h"
#include "platform/executable_path.h"
#include "platform/os_error.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

#include <cerrno>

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
