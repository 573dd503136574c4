/*
 * Holds the generator and the validator to one form of 32 hex digits: a new id must pass the
 * validator, which also takes the capitals a new id does not have.
 */
#include "core/tracker_lvid.h"

#include <gtest/gtest.h>

using tervak::core::is_valid_tracker_lvid;
using tervak::core::new_tracker_lvid;

namespace {

TEST(TrackerLvid, a_new_one_is_32_lowercase_hex_digits_and_differs_each_time)
{
    auto const first = new_tracker_lvid();
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
    EXPECT_TRUE(is_valid_tracker_lvid(first));
    EXPECT_NE(first, new_tracker_lvid());
}

TEST(TrackerLvid, only_exactly_32_hex_digits_of_either_case_are_valid)
{
    EXPECT_TRUE(is_valid_tracker_lvid("0123456789ABCDEF0123456789abcdef"));
    // One digit short, then one too many, then the right length with a "g" at the end.
    EXPECT_FALSE(is_valid_tracker_lvid("0123456789abcdef0123456789abcde"));
    EXPECT_FALSE(is_valid_tracker_lvid("0123456789abcdef0123456789abcdef0"));
    EXPECT_FALSE(is_valid_tracker_lvid("0123456789abcdef0123456789abcdeg"));
    EXPECT_FALSE(is_valid_tracker_lvid(""));
}

} // namespace
