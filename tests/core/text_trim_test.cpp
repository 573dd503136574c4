#include "core/text_trim.h"

#include <gtest/gtest.h>

using tervak::core::is_blank;
using tervak::core::trim_whitespace;

TEST(TextTrim, strips_unicode_white_space_at_both_ends_only)
{
    EXPECT_EQ(trim_whitespace("  a b \t\r\n"), "a b");
    // U+00A0, U+3000 and U+2028 are White_Space; U+200B (zero width space) is not.
    EXPECT_EQ(trim_whitespace("\xc2\xa0\xe3\x80\x80x\xe2\x80\xa8"), "x");
    EXPECT_EQ(trim_whitespace("\xe2\x80\x8bx"), "\xe2\x80\x8bx");
    EXPECT_EQ(trim_whitespace("Привет "), "Привет");
    EXPECT_EQ(trim_whitespace(""), "");
}

TEST(TextTrim, blank_means_only_white_space)
{
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \t\xc2\x85"));
    EXPECT_FALSE(is_blank(" x "));
    // A broken UTF-8 sequence is content, never white space.
    EXPECT_FALSE(is_blank("\xe3\x80"));
}
