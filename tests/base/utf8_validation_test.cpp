/*
 * Runs a table of byte strings through the UTF-8 checks and compares the first fault, described in
 * words, with the expected text. Validity, fault search and lossy conversion have to agree: a
 * valid text has no fault and is converted to itself. A separate test covers how the conversion
 * replaces invalid parts.
 */
#include "base/utf8_validation.h"

#include <gtest/gtest.h>

#include <string>

using namespace tervak;

struct Utf8Case {
    char const* name;
    std::string bytes;
    char const* fault; // nullptr when valid
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. It prints the name in place of the raw bytes.
void PrintTo(Utf8Case const& c, std::ostream* out) { *out << c.name; }

class Utf8Faults : public testing::TestWithParam<Utf8Case> { };

TEST_P(Utf8Faults, the_first_fault_is_described_by_offset_and_length)
{
    auto const& c = GetParam();
    auto const fault = base::find_utf8_fault(c.bytes);
    EXPECT_EQ(base::is_valid_utf8(c.bytes), c.fault == nullptr);
    if (c.fault == nullptr) {
        // The description is evaluated only when the expectation fails, which is when there is a
        // fault to dereference.
        EXPECT_FALSE(fault) << base::describe_utf8_fault(*fault);
        EXPECT_EQ(base::to_utf8_lossy(c.bytes), c.bytes);
    } else {
        // Stops the test before the empty optional would be dereferenced.
        ASSERT_TRUE(fault);
        EXPECT_EQ(base::describe_utf8_fault(*fault), c.fault);
    }
}

// The length counts the bytes that still formed a good beginning: in e2 82 41 the fault is the
// first two, while ed a0 is wrong from its second byte and counts one. A good beginning cut off by
// the end of the text is called incomplete instead.
INSTANTIATE_TEST_SUITE_P(Table, Utf8Faults,
    testing::Values(Utf8Case { "ascii_and_cyrillic", "ok \xd0\x9f\xd1\x80\xd0\xb8", nullptr },
        Utf8Case { "four_byte_character", "\xf0\x9f\x98\x80", nullptr },
        Utf8Case { "stray_continuation", "ab\x80", "invalid utf-8 sequence of 1 bytes from index 2" },
        Utf8Case { "lead_byte_ff", "\xff", "invalid utf-8 sequence of 1 bytes from index 0" },
        Utf8Case { "overlong_two_bytes", "a\xc0\xaf", "invalid utf-8 sequence of 1 bytes from index 1" },
        Utf8Case { "surrogate", "x\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 1" },
        Utf8Case { "broken_third_byte",
            "\xe2\x82"
            "A",
            "invalid utf-8 sequence of 2 bytes from index 0" },
        Utf8Case { "broken_fourth_byte",
            "\xf0\x9f\x98"
            "A",
            "invalid utf-8 sequence of 3 bytes from index 0" },
        Utf8Case { "beyond_u10ffff", "\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0" },
        Utf8Case { "cut_at_the_end", "ab\xe2\x82", "incomplete utf-8 byte sequence from index 2" },
        Utf8Case { "cut_after_lead", "\xd0", "incomplete utf-8 byte sequence from index 0" },
        Utf8Case { "largest_code_point", "\xf4\x8f\xbf\xbf", nullptr },
        Utf8Case { "lead_byte_c1", "\xc1\xbf", "invalid utf-8 sequence of 1 bytes from index 0" },
        Utf8Case { "overlong_three_bytes", "\xe0\x80\xaf", "invalid utf-8 sequence of 1 bytes from index 0" },
        Utf8Case {
            "overlong_four_bytes", "\xf0\x80\x80\xaf", "invalid utf-8 sequence of 1 bytes from index 0" },
        Utf8Case { "last_surrogate", "\xed\xbf\xbf", "invalid utf-8 sequence of 1 bytes from index 0" },
        Utf8Case { "last_code_point_before_surrogates", "\xed\x9f\xbf", nullptr }),
    [](auto const& test_case) { return std::string(test_case.param.name); });

TEST(Utf8Lossy, each_invalid_part_becomes_one_replacement_character)
{
    // The literals are split because a hexadecimal escape would swallow a following "b" or "A".
    // The byte ff gives one replacement character, and so does each e2 82, though it has two
    // bytes.
    EXPECT_EQ(base::to_utf8_lossy("a\xff"
                                  "b\xe2\x82"
                                  "A\xe2\x82"),
        "a\xef\xbf\xbd"
        "b\xef\xbf\xbd"
        "A\xef\xbf\xbd");
}
