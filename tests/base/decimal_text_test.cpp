/*
 * Checks that a text becomes a number only when all of it is digits and the value fits the type;
 * anything else gives no value. Process ids follow the same rule and must also be above zero.
 */
#include "base/decimal_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

using namespace tervak;

namespace {

struct DecimalCase {
    std::string_view text;
    std::optional<int> number;
};

} // namespace

TEST(WholeDecimal, counts_only_a_text_that_is_all_digits_of_a_value_the_type_holds)
{
    // 99999999999 is above the largest 32-bit int, 2147483647, and gives no value instead of a
    // clamped one.
    for (auto const& [text, number] : std::vector<DecimalCase> {
             { "42", 42 },
             { "0", 0 },
             { "", std::nullopt },
             { "-5", std::nullopt },
             { "-0", std::nullopt },
             { "+5", std::nullopt },
             { " 5", std::nullopt },
             { "5 ", std::nullopt },
             { "12a", std::nullopt },
             { "99999999999", std::nullopt },
         })
        EXPECT_EQ(base::whole_decimal<int>(text), number) << '"' << text << '"';
    EXPECT_EQ(base::whole_decimal<std::uint64_t>("18446744073709551615"), UINT64_MAX);
    // Must not wrap round to the largest value.
    EXPECT_EQ(base::whole_decimal<std::uint64_t>("-1"), std::nullopt);
}

TEST(ProcessIdText, is_a_whole_number_above_zero)
{
    EXPECT_EQ(base::process_id_text("4242"), 4242);
    EXPECT_EQ(base::process_id_text("0"), std::nullopt);
    EXPECT_EQ(base::process_id_text("-4242"), std::nullopt);
    // The leading digits aren't taken on their own.
    EXPECT_EQ(base::process_id_text("4242.marker"), std::nullopt);
}
