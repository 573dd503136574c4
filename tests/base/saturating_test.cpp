/*
 * Checks unsigned 64-bit arithmetic that stops at its limits: sums stay at the largest value and
 * differences stay at zero, where plain operators would wrap.
 */
#include "base/saturating.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace tervak;

namespace {

constexpr auto max = std::numeric_limits<std::uint64_t>::max();

struct SumCase {
    std::uint64_t a;
    std::uint64_t b;
    std::uint64_t sum;
};

} // namespace

TEST(SaturatingAdd, sums_stop_at_the_largest_value_instead_of_wrapping)
{
    // In the last row each operand is 2^63, so a plain sum would wrap to exactly 0.
    for (auto const& [a, b, sum] : std::vector<SumCase> {
             { 0, 0, 0 },
             { 2, 3, 5 },
             { max - 1, 1, max },
             { max, 1, max },
             { 1, max, max },
             { max, max, max },
             { max / 2 + 1, max / 2 + 1, max },
         }) {
        EXPECT_EQ(base::saturating_add(a, b), sum) << a << " + " << b;
        // The order of the operands must not matter.
        EXPECT_EQ(base::saturating_add(b, a), sum) << b << " + " << a;
    }
}

TEST(SaturatingSub, a_difference_below_zero_is_zero)
{
    EXPECT_EQ(base::saturating_sub(5, 3), 2U);
    EXPECT_EQ(base::saturating_sub(3, 3), 0U);
    EXPECT_EQ(base::saturating_sub(0, 1), 0U);
    EXPECT_EQ(base::saturating_sub(max, max - 1), 1U);
}

TEST(SaturatingSum, a_hostile_size_anywhere_in_the_list_pins_the_total)
{
    // Tells the sum how to read a size from an element; here the element is the size.
    auto const size = [](std::uint64_t value) { return value; };
    EXPECT_EQ(base::saturating_sum(std::vector<std::uint64_t> {}, size), 0U);
    EXPECT_EQ(base::saturating_sum(std::vector<std::uint64_t> { 1, 2, 3 }, size), 6U);
    EXPECT_EQ(base::saturating_sum(std::vector<std::uint64_t> { max, 1, 2 }, size), max);
    // The first two reach the largest value exactly, without overflow, and the 5 must leave it
    // there.
    EXPECT_EQ(base::saturating_sum(std::vector<std::uint64_t> { 1, max - 1, 5 }, size), max);
}
