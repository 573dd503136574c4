/*
 * Runs compare_versions over a table of pairs and expects true only where the candidate is higher.
 * Equal versions give false, so several pairs stand in both orders to show that neither side wins.
 */
#include "core/version_compare.h"

#include <gtest/gtest.h>

namespace {

struct VersionCase {
    char const* current;
    char const* candidate;
    bool candidate_is_higher;
};

// The quotes keep an empty version visible in a failure message.
void PrintTo(VersionCase const& c, std::ostream* out)
{
    *out << '"' << c.current << "\" vs \"" << c.candidate << '"';
}

class CompareVersions : public testing::TestWithParam<VersionCase> { };

TEST_P(CompareVersions, answers_whether_the_candidate_is_higher)
{
    auto const& c = GetParam();
    EXPECT_EQ(tervak::core::compare_versions(c.current, c.candidate), c.candidate_is_higher)
        << "current=" << c.current << " candidate=" << c.candidate;
}

// Runs of digits count as numbers, other characters only separate them, and a missing number is 0.
// So "1.2-beta3" reads as 1, 2, 3 and equals "1.2.3", "2.10" beats "2.9" because 10 > 9, and
// "beta" lies below "0.0.1". 18446744073709551615 is the largest value that fits 64 bits. Cases
// are named by index, since dots cannot stand in a test name.
INSTANTIATE_TEST_SUITE_P(Table, CompareVersions,
    testing::Values(VersionCase { "1.2", "1.2.0", false }, VersionCase { "1.2.0", "1.2", false },
        VersionCase { "1.2-beta3", "1.2.3", false }, VersionCase { "1.2.3", "1.2-beta3", false },
        VersionCase { "1.2.2", "1.2-beta3", true }, VersionCase { "2.9", "2.10", true },
        VersionCase { "2.10", "2.9", false }, VersionCase { "ver2.8.59", "2.8.59", false },
        VersionCase { "2.8.59", "ver2.8.59", false }, VersionCase { "2.8.59", "2.8.60", true },
        VersionCase { "2.8.59", "2.8.58", false }, VersionCase { "1.020", "1.20", false },
        VersionCase { "1.20", "1.020", false },
        // Twenty nines overflow 64 bits and count as 0.
        VersionCase { "1.5", "1.99999999999999999999", false },
        VersionCase { "1.5", "1.18446744073709551615", true }, VersionCase { "", "0.0", false },
        VersionCase { "0", "", false }, VersionCase { "beta", "0.0.1", true },
        VersionCase { "", "abc", false },
        // Full-width digits are separators, not digits: "１.5" reads as just 5.
        VersionCase { "\xef\xbc\x91.5", "5", false }, VersionCase { "4", "\xef\xbc\x91.5", true }),
    [](auto const& test_case) { return "case_" + std::to_string(test_case.index); });

} // namespace
