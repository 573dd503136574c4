#include "sample_records.h"

#include <gtest/gtest.h>

using sample::Document;
using tervak::json::Input;
using tervak::json::parse_document;

namespace {

struct ReadCase {
    char const* name;
    std::string document;
    std::string expected_failure;
    Input input = Input::Text;
};

void PrintTo(ReadCase const& c, std::ostream* out) { *out << c.name; }

class RecordReadFailures : public testing::TestWithParam<ReadCase> { };

TEST_P(RecordReadFailures, stop_at_the_first_fault_with_its_text_and_position)
{
    auto const& c = GetParam();
    auto const result = parse_document<Document>(c.document, c.input);
    ASSERT_FALSE(result.has_value()) << c.document;
    EXPECT_EQ(result.error(), c.expected_failure) << c.document;
}

std::string const base = R"({"schemaVersion":1,"name":"n","files":[]})";

INSTANTIATE_TEST_SUITE_P(Table, RecordReadFailures,
    testing::Values(ReadCase { "empty", "", "EOF while parsing a value at line 1 column 0" },
        ReadCase { "blank", "   ", "EOF while parsing a value at line 1 column 3" },
        ReadCase { "byte_order_mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1" },
        ReadCase { "second_value", base + " {}", "trailing characters at line 1 column 43" },
        ReadCase { "missing_required", "{}", "missing field `schemaVersion` at line 1 column 2" },
        ReadCase { "duplicate_before_later_syntax_error", R"({"name":"a","name":"b" x)",
            "duplicate field `name` at line 1 column 18" },
        ReadCase { "duplicate_equal_optionals", R"({"note":null,"note":null})",
            "duplicate field `note` at line 1 column 19" },
        ReadCase { "u32_above_range", R"({"schemaVersion":4294967296})",
            "invalid value: integer `4294967296`, expected u32 at line 1 column 27" },
        ReadCase { "u32_fraction", R"({"schemaVersion":7.0})",
            "invalid type: floating point `7.0`, expected u32 at line 1 column 20" },
        ReadCase { "u32_exponent", R"({"schemaVersion":1e2})",
            "invalid type: floating point `100.0`, expected u32 at line 1 column 20" },
        ReadCase { "u32_negative", R"({"schemaVersion":-1})",
            "invalid value: integer `-1`, expected u32 at line 1 column 19" },
        ReadCase { "beyond_u64_is_a_float", R"({"schemaVersion":18446744073709551616})",
            "invalid type: floating point `1.8446744073709552e19`, expected u32 at line 1 column 37" },
        ReadCase { "digits_in_a_string", R"({"schemaVersion":"5"})",
            "invalid type: string \"5\", expected u32 at line 1 column 20" },
        ReadCase { "u8_above_range", R"({"percent":256})",
            "invalid value: integer `256`, expected u8 at line 1 column 14" },
        ReadCase { "u64_fraction", R"({"files":[{"path":"a","size":1.5}]})",
            "invalid type: floating point `1.5`, expected u64 at line 1 column 32" },
        ReadCase { "null_for_required_text", R"({"name":null})",
            "invalid type: null, expected a string at line 1 column 12" },
        ReadCase { "null_for_defaulted_boolean", R"({"flag":null})",
            "invalid type: null, expected a boolean at line 1 column 12" },
        ReadCase { "broken_null", R"({"note":nul})", "expected ident at line 1 column 12" },
        ReadCase { "variant_in_other_case", R"({"action":"Exit"})",
            "unknown variant `Exit`, expected `minimize-to-tray` or `exit` at line 1 column 16" },
        ReadCase { "variant_of_four", R"({"operation":"moved"})",
            "unknown variant `moved`, expected one of `added`, `changed`, `deleted`, `unchanged` at line 1 "
            "column 20" },
        ReadCase { "key_in_other_case_is_skipped", R"({"schemaVersion":1,"name":"n","Files":[]})",
            "missing field `files` at line 1 column 41" },
        ReadCase { "array_form_too_short", "[1]",
            "invalid length 1, expected struct Document with 9 elements at line 1 column 3" },
        ReadCase { "array_form_optional_needs_its_value", R"([1,"n"])",
            "invalid length 2, expected struct Document with 9 elements at line 1 column 7" },
        ReadCase { "array_form_too_long", R"([1,"n",null,true,[],null,0,null,null,5])",
            "trailing characters at line 1 column 38" },
        ReadCase { "record_of_wrong_kind", R"({"files":[1]})",
            "invalid type: integer `1`, expected struct File at line 1 column 11" },
        ReadCase { "nested_missing", R"({"files":[{}]})", "missing field `path` at line 1 column 12" },
        ReadCase { "list_of_wrong_kind", R"({"files":{}})",
            "invalid type: map, expected a sequence at line 1 column 9" },
        ReadCase { "list_trailing_comma", R"({"files":[{"path":"a","size":1},]})",
            "trailing comma at line 1 column 33" },
        ReadCase {
            "object_missing_comma", R"({"files":[] "name":"n"})", "expected `,` or `}` at line 1 column 13" },
        ReadCase { "control_character", "{\"name\":\"a\x01\"}",
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11" },
        ReadCase { "invalid_utf8_in_bytes", "{\"name\":\"\xff\"}",
            "invalid unicode code point at line 1 column 11", Input::Bytes },
        ReadCase { "position_on_a_later_line", "{\n  \"schemaVersion\": true\n}",
            "invalid type: boolean `true`, expected u32 at line 2 column 23" },
        ReadCase {
            "unterminated_string", R"({"name":"abc)", "EOF while parsing a string at line 1 column 12" },
        ReadCase { "unterminated_object", R"({"schemaVersion":1)",
            "EOF while parsing an object at line 1 column 18" }),
    [](auto const& test_case) { return std::string(test_case.param.name); });

TEST(RecordRead, reads_every_kind_and_takes_defaults)
{
    auto const result = parse_document<Document>(
        R"({"name":"Привет","schemaVersion":2,"files":[{"path":"a/b","size":5,"url":"u"},["c",0,null]],"action":{"exit":null},"unknown":{"deep":[1,2,{"x":null}]}})",
        Input::Bytes);
    ASSERT_TRUE(result.has_value()) << result.error();
    Document expected;
    expected.schema_version = 2;
    expected.name = "Привет";
    expected.files = { { "a/b", 5, "u", 7 }, { "c", 0, std::nullopt, 7 } };
    expected.action = sample::CloseAction::Exit;
    EXPECT_EQ(*result, expected);
}

TEST(RecordRead, optional_null_and_absent_read_the_same)
{
    auto const with_null
        = parse_document<Document>(R"({"schemaVersion":1,"name":"n","files":[],"note":null})", Input::Text);
    auto const absent = parse_document<Document>(base, Input::Text);
    ASSERT_TRUE(with_null && absent);
    EXPECT_EQ(*with_null, *absent);
}

TEST(RecordRead, trailing_white_space_and_line_break_are_allowed)
{
    EXPECT_TRUE(parse_document<Document>(base + "\n", Input::Text));
    EXPECT_TRUE(parse_document<Document>(base + " \t\r\n ", Input::Text));
}

TEST(RecordRead, unknown_value_of_any_depth_is_skipped_without_recursion)
{
    std::string const deep = std::string(100000, '[') + std::string(100000, ']');
    auto const result = parse_document<Document>(R"({"extra":)" + deep + "," + base.substr(1), Input::Bytes);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->name, "n");
}

TEST(RecordRead, escapes_and_surrogate_pairs_decode)
{
    auto const result = parse_document<Document>(
        R"({"schemaVersion":1,"name":"q\"\\\/\b\f\n\r\t\u0041\u00e9\ud83d\ude00","files":[]})", Input::Text);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->name, "q\"\\/\b\f\n\r\tAé\xF0\x9F\x98\x80");
    EXPECT_EQ(parse_document<Document>(R"({"name":"\ud83d"})", Input::Text).error(),
        "unexpected end of hex escape at line 1 column 16");
    EXPECT_EQ(parse_document<Document>(R"({"name":"\ude00"})", Input::Text).error(),
        "lone leading surrogate in hex escape at line 1 column 15");
}

TEST(GenericValue, nests_127_levels_and_refuses_the_128th)
{
    using tervak::json::parse_document;
    using Value = nlohmann::ordered_json;
    EXPECT_TRUE(parse_document<Value>(std::string(127, '[') + std::string(127, ']'), Input::Text));
    auto const refused = parse_document<Value>(std::string(128, '[') + std::string(128, ']'), Input::Text);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "recursion limit exceeded at line 1 column 128");
}

TEST(GenericValue, keeps_keys_in_document_order_and_a_repeated_key_in_its_first_place)
{
    using tervak::json::parse_document;
    using Value = nlohmann::ordered_json;
    auto const value = parse_document<Value>(R"({"b":1,"a":{"y":2,"x":3},"b":4,"c":[]})", Input::Text);
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(value->dump(), R"({"b":4,"a":{"y":2,"x":3},"c":[]})");
}

TEST(GenericValue, record_from_a_value_reports_without_position)
{
    auto const value = nlohmann::ordered_json::parse(R"({"action":"Exit"})");
    auto const result = tervak::json::parse_value<Document>(value);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "unknown variant `Exit`, expected `minimize-to-tray` or `exit`");
}

} // namespace
