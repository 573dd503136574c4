#include "base/ascii_case.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tervak;

namespace {

struct LowerCase {
    std::string text;
    std::string lowered;
};

} // namespace

TEST(AsciiCase, only_the_letters_a_to_z_are_folded)
{
    for (auto const& [text, lowered] : std::vector<LowerCase> {
             { "Game/A.PAK", "game/a.pak" },
             { "AZaz09", "azaz09" },
             // The neighbours of 'A' and 'Z' stay as they are.
             { "@[`{", "@[`{" },
             // Non-ASCII bytes, UTF-8 or not, keep their value.
             { "Игра/Ä", "Игра/Ä" },
             { "\xc1\xda\xff", "\xc1\xda\xff" },
             { "", "" },
         })
        EXPECT_EQ(base::to_ascii_lower(text), lowered) << text;
}

TEST(AsciiCase, texts_are_equal_when_only_the_case_of_ascii_letters_differs)
{
    EXPECT_TRUE(base::equal_ignoring_ascii_case("Manifest.JSON", "manifest.json"));
    EXPECT_TRUE(base::equal_ignoring_ascii_case("", ""));
    EXPECT_FALSE(base::equal_ignoring_ascii_case("manifest.json", "manifest.jso"));
    EXPECT_FALSE(base::equal_ignoring_ascii_case("abc", "abd"));
    // Ä and ä differ in a byte that is not an ASCII letter.
    EXPECT_FALSE(base::equal_ignoring_ascii_case("\xc3\x84", "\xc3\xa4"));
    EXPECT_FALSE(base::equal_ignoring_ascii_case("@", "`"));
}
