/*
 * Checks a percentage calculation at its edges: a zero total, more done than the total, a cap
 * below 100 and the largest 64-bit sizes.
 */
#include "base/percentage.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace tervak;

namespace {

constexpr auto max = std::numeric_limits<std::uint64_t>::max();

struct PercentCase {
    std::uint64_t done;
    std::uint64_t total;
    double cap;
    double percent;
};

} // namespace

TEST(PercentOf, never_divides_by_zero_and_never_passes_the_cap)
{
    // With a total of zero, nothing done is 0 and something done is the cap. 20 of 10 stops at
    // 100, and 100 of 100 stops at 99 when that is the cap. Multiplying max / 2 by 100 as an
    // integer would overflow.
    for (auto const& [done, total, cap, percent] : std::vector<PercentCase> {
             { 0, 0, 100, 0 },
             { 1, 0, 100, 100 },
             { 0, 10, 100, 0 },
             { 1, 2, 100, 50 },
             { 10, 10, 100, 100 },
             { 20, 10, 100, 100 },
             { 99, 100, 99, 99 },
             { 100, 100, 99, 99 },
             { max, max, 100, 100 },
             { max / 2, max, 100, 50 },
         })
        EXPECT_DOUBLE_EQ(base::percent_of(done, total, cap), percent) << done << " of " << total;
}

TEST(PercentOf, a_third_is_a_third) { EXPECT_NEAR(base::percent_of(1, 3), 100.0 / 3, 1e-12); }
