#include "platform/environment.h"
#include "platform/executable_path.h"
#include "platform/os_error.h"
#include "platform/utf8_validation.h"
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

struct Utf8Case {
    char const* name;
    std::string bytes;
    char const* fault; // nullptr when valid
};

void PrintTo(Utf8Case const& c, std::ostream* out) { *out << c.name; }

class Utf8Faults : public testing::TestWithParam<Utf8Case> { };

TEST_P(Utf8Faults, the_first_fault_is_described_by_offset_and_length)
{
    auto const& c = GetParam();
    auto const fault = platform::find_utf8_fault(c.bytes);
    if (c.fault == nullptr) {
        EXPECT_FALSE(fault) << platform::describe_utf8_fault(*fault);
        EXPECT_EQ(platform::to_utf8_lossy(c.bytes), c.bytes);
    } else {
        ASSERT_TRUE(fault);
        EXPECT_EQ(platform::describe_utf8_fault(*fault), c.fault);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8Faults,
    testing::Values(Utf8Case { "ascii_and_cyrillic", "ok \xd0\x9f\xd1\x80\xd0\xb8", nullptr },
        Utf8Case { "four_byte_character", "\xf0\x9f\x98\x80", nullptr },
        Utf8Case { "stray_continuation", "ab\x80", "invalid utf-8 sequence of 1 bytes from index 2" },
        Utf8Case { "lead_byte_ff", "\xff", "invalid utf-8 sequence of 1 bytes from index 0" },
        Utf8Case { "overlong_two_bytes", "a\xc0\xaf", "invalid utf-8 sequence of 1 bytes from index 1" },
        Utf8Case { "surrogate", "x\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 1" },
        Utf8Case { "broken_third_byte", "\xe2\x82" "A", "invalid utf-8 sequence of 2 bytes from index 0" },
        Utf8Case { "broken_fourth_byte", "\xf0\x9f\x98" "A", "invalid utf-8 sequence of 3 bytes from index 0" },
        Utf8Case { "beyond_u10ffff", "\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0" },
        Utf8Case { "cut_at_the_end", "ab\xe2\x82", "incomplete utf-8 byte sequence from index 2" },
        Utf8Case { "cut_after_lead", "\xd0", "incomplete utf-8 byte sequence from index 0" }),
    [](auto const& test_case) { return std::string(test_case.param.name); });

TEST(Utf8Lossy, each_invalid_part_becomes_one_replacement_character)
{
    EXPECT_EQ(platform::to_utf8_lossy("a\xff" "b\xe2\x82" "A\xe2\x82"), "a\xef\xbf\xbd" "b\xef\xbf\xbd" "A\xef\xbf\xbd");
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
