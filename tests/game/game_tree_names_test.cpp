/*
 * Pins how a version string becomes a folder name: ASCII letters, digits, dots and hyphens stay,
 * while the other characters sampled become one hyphen each, whatever their byte length.
 */
#include "game/game_tree_names.h"

#include <gtest/gtest.h>

using tervak::game::sanitize_version_name;

TEST(VersionFolderName, keeps_one_character_for_every_character_of_the_version)
{
    EXPECT_EQ(sanitize_version_name("1.2.3-beta+build.7"), "1.2.3-beta-build.7");
    EXPECT_EQ(sanitize_version_name("1.2_3"), "1.2-3");
    EXPECT_EQ(sanitize_version_name("1 2"), "1-2");
    EXPECT_EQ(sanitize_version_name("версия1"), "------1");
    EXPECT_EQ(sanitize_version_name("a/../b\\c"), "a-..-b-c");
    EXPECT_EQ(sanitize_version_name("\xF0\x9F\x98\x80x"), "-x");
    EXPECT_EQ(sanitize_version_name(""), "");
}
