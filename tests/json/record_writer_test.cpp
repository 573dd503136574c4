#include "sample_records.h"

#include <gtest/gtest.h>

using sample::Document;
using tervak::json::Input;

namespace {

Document sample_document()
{
    Document document;
    document.schema_version = 1;
    document.name = "n";
    document.files = { { "a/b", 5, "https://cdn/a", 7 }, { "c", 0, std::nullopt, 7 } };
    document.action = sample::CloseAction::Exit;
    document.legacy = "never written";
    return document;
}

TEST(RecordWrite, pretty_layout_follows_declaration_order_and_write_rules)
{
    auto const value = tervak::json::write_value(sample_document());
    ASSERT_TRUE(value);
    EXPECT_EQ(tervak::json::to_pretty(*value), R"({
  "schemaVersion": 1,
  "name": "n",
  "note": null,
  "flag": false,
  "files": [
    {
      "path": "a/b",
      "size": 5,
      "url": "https://cdn/a",
      "chunkSize": 7
    },
    {
      "path": "c",
      "size": 0,
      "chunkSize": 7
    }
  ],
  "action": "exit",
  "percent": 0,
  "operation": null
})");
}

TEST(RecordWrite, empty_list_stays_on_its_line_and_no_line_ends_with_a_space)
{
    Document document;
    auto const text = tervak::json::to_pretty(*tervak::json::write_value(document));
    EXPECT_NE(text.find("\"files\": [],\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(" \n"), std::string::npos);
    EXPECT_EQ(tervak::json::to_pretty(nlohmann::ordered_json::object()), "{}");
}

TEST(RecordWrite, compact_layout_has_no_white_space)
{
    auto const text = tervak::json::to_compact(*tervak::json::write_value(sample_document()));
    EXPECT_EQ(text,
        R"({"schemaVersion":1,"name":"n","note":null,"flag":false,"files":[{"path":"a/b","size":5,"url":"https://cdn/a","chunkSize":7},{"path":"c","size":0,"chunkSize":7}],"action":"exit","percent":0,"operation":null})");
}

TEST(RecordWrite, text_with_quote_line_break_and_cyrillic_round_trips)
{
    Document document;
    document.name = "Игра \"Орвилия\"\nвторая/строка\x01\t";
    auto const text = tervak::json::to_compact(*tervak::json::write_value(document));
    EXPECT_NE(text.find(R"("name":"Игра \"Орвилия\"\nвторая/строка\u0001\t")"), std::string::npos) << text;
    auto const back = tervak::json::parse_document<Document>(text, Input::Text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->name, document.name);
}

TEST(RecordWrite, path_that_is_not_text_fails)
{
    auto const result = tervak::json::write_value(std::filesystem::path("/games/\xff"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "path contains invalid UTF-8 characters");
}

} // namespace
