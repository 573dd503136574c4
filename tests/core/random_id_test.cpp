/*
 * Draws a thousand ids, checks the length and alphabet of each one, and lets a set show that none
 * came twice.
 */
#include "core/random_id.h"

#include <gtest/gtest.h>

#include <set>

TEST(RandomId, thousand_ids_are_unique_lowercase_hex_of_64_characters)
{
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        auto id = tervak::core::generate_random_id();
        ASSERT_EQ(id.size(), 64u);
        ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        ids.insert(std::move(id));
    }
    EXPECT_EQ(ids.size(), 1000u);
}
