#include "sample_records.h"

#include "json/value_read.h"

#include <gtest/gtest.h>

using sample::CloseAction;
using sample::Document;
using tervak::json::decode_json_value;
using tervak::json::JsonValue;

namespace {

struct ValueCase {
    char const* name;
    char const* value;
    char const* expected_failure;
};

void PrintTo(ValueCase const& c, std::ostream* out) { *out << c.name; }

class ValueDecodingFailures : public testing::TestWithParam<ValueCase> { };

TEST_P(ValueDecodingFailures, answer_the_parsed_value_texts_without_a_position)
{
    auto const& c = GetParam();
    auto const result = decode_json_value<Document>(JsonValue::parse(c.value));
    ASSERT_FALSE(result.has_value()) << c.value;
    EXPECT_EQ(result.error(), c.expected_failure) << c.value;
}

INSTANTIATE_TEST_SUITE_P(Table, ValueDecodingFailures,
    testing::Values(
        ValueCase { "missing_required", R"({"schemaVersion":1,"files":[]})", "missing field `name`" },
        ValueCase { "not_a_record", "5", "invalid type: integer `5`, expected struct Document" },
        ValueCase { "string_for_record", R"("x")", "invalid type: string \"x\", expected struct Document" },
        ValueCase {
            "array_form_too_short", "[1]", "invalid length 1, expected struct Document with 9 elements" },
        ValueCase { "array_form_optional_needs_its_value", R"([1,"n"])",
            "invalid length 2, expected struct Document with 9 elements" },
        ValueCase { "array_form_too_long", R"([1,"n",null,true,[],null,0,null,null,5])",
            "invalid length 10, expected fewer elements in array" },
        ValueCase { "variant_in_other_case", R"({"schemaVersion":1,"name":"n","files":[],"action":"Exit"})",
            "unknown variant `Exit`, expected `minimize-to-tray` or `exit`" },
        ValueCase { "variant_of_wrong_kind", R"({"schemaVersion":1,"name":"n","files":[],"action":5})",
            "invalid type: integer `5`, expected string or map" },
        ValueCase { "variant_map_of_two_keys",
            R"({"schemaVersion":1,"name":"n","files":[],"action":{"exit":null,"x":null}})",
            "invalid value: map, expected map with a single key" },
        ValueCase { "variant_map_with_content",
            R"({"schemaVersion":1,"name":"n","files":[],"action":{"exit":true}})",
            "invalid type: boolean `true`, expected unit" },
        ValueCase { "u32_negative", R"({"schemaVersion":-1})", "invalid value: integer `-1`, expected u32" },
        ValueCase { "u32_above_range", R"({"schemaVersion":4294967296})",
            "invalid value: integer `4294967296`, expected u32" },
        ValueCase {
            "u32_fraction", R"({"schemaVersion":1.5})", "invalid type: floating point `1.5`, expected u32" },
        ValueCase {
            "null_for_text", R"({"schemaVersion":1,"name":null})", "invalid type: null, expected a string" },
        ValueCase { "list_of_wrong_kind", R"({"schemaVersion":1,"name":"n","files":{}})",
            "invalid type: map, expected a sequence" },
        ValueCase {
            "nested_missing", R"({"schemaVersion":1,"name":"n","files":[{}]})", "missing field `path`" }));

TEST(ValueDecoding, reads_both_forms_skipping_unknown_keys_and_keeping_defaults)
{
    auto const object = decode_json_value<Document>(JsonValue::parse(
        R"({"extra":{"deep":[1,{}]},"schemaVersion":1,"name":"n","files":[{"path":"a","size":2}],"action":{"exit":null}})"));
    ASSERT_TRUE(object.has_value()) << object.error();
    EXPECT_EQ(object->schema_version, 1u);
    EXPECT_EQ(object->name, "n");
    EXPECT_FALSE(object->note.has_value());
    EXPECT_EQ(object->action, CloseAction::Exit);
    ASSERT_EQ(object->files.size(), 1u);
    EXPECT_EQ(object->files[0].chunk_size, 7u);

    auto const array = decode_json_value<Document>(JsonValue::parse(R"([1,"n","note",true,[]])"));
    ASSERT_TRUE(array.has_value()) << array.error();
    EXPECT_EQ(array->note, "note");
    EXPECT_TRUE(array->flag);
    EXPECT_EQ(array->percent, 0u);
}

} // namespace
