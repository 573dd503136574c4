/*
 * Tests the two steps that decide whether one game version precedes another: reading the order
 * document from JSON text, then comparing two names by their positions in it. Both steps return a
 * result, and the failure tables match the error texts exactly, so wording, column numbers and
 * precedence between faults are part of the contract. Schema number, blank names, zero orders and
 * repeats are checked by the comparison.
 */
#include "game/game_version_order.h"

#include <gtest/gtest.h>

using tervak::game::compare_version_order;
using tervak::game::GameVersionOrder;
using tervak::game::parse_game_version_order_bytes;

namespace {

struct ReadFailure {
    char const* name;
    char const* document;
    char const* expected;
};

// GoogleTest finds this by argument-dependent lookup and shows the case name instead of the raw
// bytes of the struct.
void PrintTo(ReadFailure const& c, std::ostream* out) { *out << c.name; }

class VersionOrderReadFailures : public testing::TestWithParam<ReadFailure> { };

TEST_P(VersionOrderReadFailures, fail_with_the_reader_text)
{
    auto const& c = GetParam();
    auto const result = parse_game_version_order_bytes(c.document);
    ASSERT_FALSE(result.has_value()) << c.document;
    EXPECT_EQ(result.error(), c.expected);
}

// Columns count from 1 and point at the character where reading stopped. In the fourth case 2^64
// no longer fits u64, is read as a floating point number and is refused at its last digit, column
// 78; a missing field is noticed only at the closing brace, such as column 15 of the first
// document.
INSTANTIATE_TEST_SUITE_P(Table, VersionOrderReadFailures,
    testing::Values(ReadFailure { "schema_version_has_no_default", R"({"versions":[]})",
                        "missing field `schemaVersion` at line 1 column 15" },
        ReadFailure { "entry_name_reported_first", R"({"schemaVersion":1,"versions":[{}]})",
            "missing field `gameVersion` at line 1 column 33" },
        ReadFailure { "null_is_accepted_nowhere", R"({"schemaVersion":1,"versions":null})",
            "invalid type: null, expected a sequence at line 1 column 34" },
        ReadFailure { "order_beyond_u64",
            R"({"schemaVersion":1,"versions":[{"gameVersion":"a","order":18446744073709551616}]})",
            "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 78" },
        ReadFailure { "record_array_form_short", "[1]",
            "invalid length 1, expected struct GameVersionOrder with 2 elements at line 1 column 3" },
        ReadFailure { "entry_array_form_short", R"([1,[["a"]]])",
            "invalid length 1, expected struct GameVersionOrderEntry with 2 elements at line 1 column 9" },
        ReadFailure { "wrong_kind", "true",
            "invalid type: boolean `true`, expected struct GameVersionOrder at line 1 column 4" }));

TEST(VersionOrderRead, reads_both_forms_up_to_the_largest_order)
{
    // Keys may come in any order and unknown ones are skipped, here one holding an array and one
    // holding null; 2^64 - 1 is the largest order that fits.
    auto const object = parse_game_version_order_bytes(
        R"({"schemaVersion":1,"x":[{}],"versions":[{"order":18446744073709551615,"gameVersion":"a","y":null}]})");
    ASSERT_TRUE(object.has_value()) << object.error();
    ASSERT_EQ(object->versions.size(), 1u);
    EXPECT_EQ(object->versions[0].order, 18446744073709551615u);
    // In the array form position replaces the field names: schema first, then the versions, each
    // as name and order.
    auto const array = parse_game_version_order_bytes(R"([1,[["a",1],["b",2]]])");
    ASSERT_TRUE(array.has_value()) << array.error();
    EXPECT_EQ(array->versions.size(), 2u);
}

GameVersionOrder order_of(std::uint32_t schema, std::vector<std::pair<char const*, std::uint64_t>> entries)
{
    GameVersionOrder order { schema, {} };
    for (auto const& [name, position] : entries)
        order.versions.push_back({ name, position });
    return order;
}

struct CompareFailure {
    char const* name;
    GameVersionOrder order;
    char const* installed;
    char const* target;
    char const* expected;
};

void PrintTo(CompareFailure const& c, std::ostream* out) { *out << c.name; }

class VersionOrderCompareFailures : public testing::TestWithParam<CompareFailure> { };

TEST_P(VersionOrderCompareFailures, refuse_a_document_that_cannot_decide)
{
    auto const& c = GetParam();
    auto const result = compare_version_order(c.order, c.installed, c.target);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.expected);
}

// One pass in list order decides which fault is named. In emptiness_before_repetition the second
// entry both repeats 1.0 and has order 0, and the zero wins; in first_fault_decides the repeated 5
// at the second entry hides the empty name at the third. Only a valid list is searched, for the
// installed version first and then the target, by exact spelling: "1.0 " is not "1.0".
INSTANTIATE_TEST_SUITE_P(Table, VersionOrderCompareFailures,
    testing::Values(CompareFailure { "schema_2", order_of(2, { { "1.0", 1 } }), "1.0", "1.0",
                        "Неподдерживаемая schemaVersion каталога порядка версий: 2" },
        CompareFailure { "blank_name", order_of(1, { { " ", 1 } }), "1.0", "1.0",
            "Каталог порядка версий содержит пустую версию или нулевой порядок" },
        CompareFailure { "order_0", order_of(1, { { "1.0", 0 } }), "1.0", "1.0",
            "Каталог порядка версий содержит пустую версию или нулевой порядок" },
        CompareFailure { "emptiness_before_repetition", order_of(1, { { "1.0", 1 }, { "1.0", 0 } }), "1.0",
            "1.0", "Каталог порядка версий содержит пустую версию или нулевой порядок" },
        CompareFailure { "repeated_name", order_of(1, { { "1.0", 1 }, { "1.0", 2 } }), "1.0", "1.0",
            "Повторяющаяся gameVersion в каталоге: 1.0" },
        CompareFailure { "repeated_order", order_of(1, { { "1.0", 5 }, { "1.1", 5 } }), "1.0", "1.1",
            "Повторяющийся порядок версии: 5" },
        CompareFailure { "first_fault_decides", order_of(1, { { "a", 5 }, { "b", 5 }, { "", 1 } }), "a", "b",
            "Повторяющийся порядок версии: 5" },
        CompareFailure { "empty_list", order_of(1, {}), "1.0", "1.1",
            "Установленная gameVersion отсутствует в каталоге: 1.0" },
        CompareFailure { "both_missing", order_of(1, { { "2.0", 1 } }), "1.0", "1.1",
            "Установленная gameVersion отсутствует в каталоге: 1.0" },
        CompareFailure { "target_missing", order_of(1, { { "1.0", 1 } }), "1.0", "1.1",
            "Удалённая gameVersion отсутствует в каталоге: 1.1" },
        CompareFailure { "names_untrimmed", order_of(1, { { "1.0", 1 } }), "1.0 ", "1.0",
            "Установленная gameVersion отсутствует в каталоге: 1.0 " }));

TEST(VersionOrderCompare, decides_by_position_alone)
{
    auto const order = order_of(1, { { "9.9", 10 }, { "1.0", 20 } });
    // The result orders the target against the installed version: 9.9 stands at 10 and 1.0 at 20,
    // so going from 1.0 to 9.9 gives less, a step back, although 9.9 looks newer.
    EXPECT_EQ(compare_version_order(order, "1.0", "9.9"), std::strong_ordering::less);
    EXPECT_EQ(compare_version_order(order, "9.9", "1.0"), std::strong_ordering::greater);
    EXPECT_EQ(compare_version_order(order, "1.0", "1.0"), std::strong_ordering::equal);
}

} // namespace
