/*
 * Decodes a game source choice from JSON and compares the result, or the error text, with a table.
 * Rows pass through JsonValue first, and their errors carry no line or column; the last test reads
 * raw text instead, where a repeated key is refused and the position is part of the message.
 */
#include "game/game_source.h"

#include <gtest/gtest.h>

using tervak::game::GameSource;
using tervak::game::GameSourceSelection;
using tervak::game::read_game_source_selection;
using tervak::json::JsonValue;

namespace {

struct SelectionCase {
    char const* name;
    char const* value;
    std::optional<GameSourceSelection> expected; // none: refused with `failure`
    // Defaults to empty so that accepted rows can leave it out.
    std::string failure = {};
};

void PrintTo(SelectionCase const& c, std::ostream* out) { *out << c.name; }

class GameSourceSelectionDecoding : public testing::TestWithParam<SelectionCase> { };

TEST_P(GameSourceSelectionDecoding, reads_kinds_only_with_the_parsed_value_texts)
{
    auto const& c = GetParam();
    auto const result = read_game_source_selection(JsonValue::parse(c.value));
    if (c.expected) {
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(*result, *c.expected);
    } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.failure);
    }
}

// Tail of the unknown-variant message. It lists all seven names in a fixed order, so a new source
// has to be added here in its place too.
std::string const all_names
    = "expected one of `release`, `test1`, `test2`, `test3`, `test4`, `custom`, `local`";

// Null and a missing key both give no text, but an empty string is kept as a value. The array form
// needs all three places, nulls included: two values are an invalid length 2, and a fourth gives
// another text. A source may also be a map with a single key, as in the test3 row; two keys are
// refused. An empty GameSourceSelection in a row means Release with neither text.
INSTANTIATE_TEST_SUITE_P(Table, GameSourceSelectionDecoding,
    testing::Values(SelectionCase { "only_source", R"({"source":"release"})", GameSourceSelection {} },
        SelectionCase { "every_key_and_an_extra_one",
            R"({"pageKey":{"a":[1]},"source":"custom","customUrl":"https://x","localDir":null})",
            GameSourceSelection { GameSource::Custom, "https://x", std::nullopt } },
        SelectionCase { "empty_texts_are_kinds_not_values",
            R"({"source":"local","customUrl":"","localDir":""})",
            GameSourceSelection { GameSource::Local, "", "" } },
        SelectionCase { "variant_as_a_map", R"({"source":{"test3":null}})",
            GameSourceSelection { GameSource::Test3, std::nullopt, std::nullopt } },
        SelectionCase { "array_form", R"(["release",null,null])", GameSourceSelection {} },
        SelectionCase { "array_form_with_values", R"(["local",null,"/games"])",
            GameSourceSelection { GameSource::Local, std::nullopt, "/games" } },
        SelectionCase { "name_in_other_case", R"({"source":"Release"})", std::nullopt,
            "unknown variant `Release`, " + all_names },
        SelectionCase {
            "missing_source", R"({"customUrl":"https://x"})", std::nullopt, "missing field `source`" },
        SelectionCase { "array_of_two", R"(["release",null])", std::nullopt,
            "invalid length 2, expected struct GameSourceSelection with 3 elements" },
        SelectionCase { "array_of_four", R"(["release",null,null,null])", std::nullopt,
            "invalid length 4, expected fewer elements in array" },
        SelectionCase { "not_a_record", R"("release")", std::nullopt,
            "invalid type: string \"release\", expected struct GameSourceSelection" },
        SelectionCase { "source_of_wrong_kind", R"({"source":1})", std::nullopt,
            "invalid type: integer `1`, expected string or map" },
        SelectionCase { "source_map_of_two_keys", R"({"source":{"release":null,"test1":null}})", std::nullopt,
            "invalid value: map, expected map with a single key" },
        SelectionCase { "custom_url_of_wrong_kind", R"({"source":"custom","customUrl":5})", std::nullopt,
            "invalid type: integer `5`, expected a string" }));

TEST(GameSourceSelectionText, refuses_a_key_given_twice)
{
    auto const result = tervak::json::parse_document<GameSourceSelection>(
        R"({"source":"release","source":"test1"})", tervak::json::Input::Text);
    ASSERT_FALSE(result.has_value());
    // Column 28 is the end of the second key: 20 bytes up to and including the comma, then 8 for
    // the key with its quotes.
    EXPECT_EQ(result.error(), "duplicate field `source` at line 1 column 28");
}

} // namespace
