/*
 * Checks a size formatter against a table that pins the rounding on each side of the switch from
 * whole mebibytes to tenths of a gibibyte.
 */
#include "game/byte_size_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

TEST(ByteSizeText, sizes_below_a_gibibyte_are_whole_mebibytes_rounded_up_and_larger_ones_tenths_of_a_gibibyte)
{
    struct Case {
        std::uint64_t bytes;
        char const* text;
    };
    // One byte under 2^30 still rounds up to 1024 МБ, while 2^30 itself becomes 1,0 ГБ.
    Case const cases[] = {
        { 0, "0 МБ" },
        { 1, "1 МБ" },
        { 1'048'576, "1 МБ" },
        { 1'048'577, "2 МБ" },
        { 1'073'741'823, "1024 МБ" },
        { 1'073'741'824, "1,0 ГБ" },
        { 1'610'612'736, "1,5 ГБ" },
        { 1'342'177'280, "1,2 ГБ" }, // exactly 1.25: the even digit
        { 1'879'048'192, "1,8 ГБ" }, // exactly 1.75: the even digit
        { 10'737'418'240, "10,0 ГБ" },
        { std::numeric_limits<std::uint64_t>::max(), "17179869184,0 ГБ" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(tervak::game::format_byte_size(c.bytes), c.text) << c.bytes;
}
