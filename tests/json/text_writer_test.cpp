#include "sample_records.h"

#include "json/text_write.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace tervak::json;

namespace {

struct Scalars {
    double progress = 0;
    std::filesystem::path folder {};
    nlohmann::ordered_json extra {};
    std::vector<std::string> names {};
    sample::File const* borrowed = nullptr;

    bool operator==(Scalars const&) const = default;
};

constexpr auto json_record(std::type_identity<Scalars>)
{
    return describe_record<Scalars>("Scalars", field("progress", &Scalars::progress),
        field("folder", &Scalars::folder), field("extra", &Scalars::extra), field("names", &Scalars::names),
        field("borrowed", &Scalars::borrowed, Presence::Required, WriteRule::OmitWhenNone));
}

// Every text that escaping or layout could get wrong: quotes, backslashes,
// each short escape, other control bytes, DEL, Cyrillic and a four-byte
// character, and text that is not UTF-8.
std::vector<std::string> const awkward_texts { "", "plain", "q\"uo\"te", "back\\slash\\", "\b\f\n\r\t",
    std::string("nul\0and\x01\x1f", 10), "del\x7f", "Орвилия/файл 1.pak", "emoji \xf0\x9f\x8e\xae",
    "broken \xff\xfe end", "cut \xd0" };

sample::Document awkward_document()
{
    sample::Document document { .schema_version = 2, .name = "Орвилия", .note = "a\nb", .flag = true };
    for (auto const& text : awkward_texts)
        document.files.push_back({ .path = text, .size = text.size(), .url = text });
    document.files.push_back({ .path = "no url", .size = UINT64_MAX });
    document.action = sample::CloseAction::Exit;
    document.percent = 255;
    return document;
}

TEST(TextWriter, writes_the_same_bytes_as_the_value_tree_in_both_layouts)
{
    auto const document = awkward_document();
    auto const tree = write_value(document).value();
    EXPECT_EQ(to_text(document, Layout::pretty).value(), to_pretty(tree));
    EXPECT_EQ(to_text(document, Layout::compact).value(), to_compact(tree));

    sample::Document const empty;
    EXPECT_EQ(to_text(empty, Layout::pretty).value(), to_pretty(write_value(empty).value()));
    EXPECT_EQ(to_text(empty, Layout::compact).value(), to_compact(write_value(empty).value()));
}

TEST(TextWriter, numbers_paths_nested_trees_and_borrowed_records_match_the_value_tree)
{
    sample::File const file { .path = "f", .size = 3 };
    for (double const progress : { 0.0, 100.0, 33.333333333333336, 1e-7, 12.5, 1e300 }) {
        Scalars const scalars { .progress = progress,
            .folder = "/home/игрок/Games",
            .extra = nlohmann::ordered_json::parse(R"({"a":[1,{"b":null}],"c":{},"d":[]})"),
            .names = { "x", "y" },
            .borrowed = &file };
        auto tree = write_value(scalars).value();
        tree["borrowed"] = write_value(file).value();
        EXPECT_EQ(to_text(scalars, Layout::pretty).value(), to_pretty(tree)) << progress;
        EXPECT_EQ(to_text(scalars, Layout::compact).value(), to_compact(tree)) << progress;
    }
}

TEST(TextWriter, a_path_that_is_not_text_is_refused_before_anything_is_written)
{
    Scalars const scalars { .folder = std::filesystem::path(std::string("/bad\xff")) };
    EXPECT_EQ(check_writable(scalars).error(), "path contains invalid UTF-8 characters");
    EXPECT_EQ(to_text(scalars, Layout::pretty).error(), "path contains invalid UTF-8 characters");
    EXPECT_TRUE(check_writable(awkward_document()).has_value());
}

TEST(TextWriter, a_flushed_output_hands_over_the_whole_text_in_pieces_and_keeps_a_failure)
{
    auto const document = awkward_document();
    std::string flushed;
    int pieces = 0;
    TextOutput out(
        [&](std::string_view piece) -> tervak::Result<void> {
            flushed += piece;
            ++pieces;
            return {};
        },
        16);
    ASSERT_TRUE(write_text(document, Layout::pretty, out).has_value());
    ASSERT_TRUE(out.finish().has_value());
    EXPECT_EQ(flushed, to_text(document, Layout::pretty).value());
    EXPECT_GT(pieces, 10);

    int calls = 0;
    TextOutput failing(
        [&](std::string_view) -> tervak::Result<void> {
            ++calls;
            return tervak::failure("No space left on device (os error 28)");
        },
        16);
    ASSERT_TRUE(write_text(document, Layout::pretty, failing).has_value());
    EXPECT_EQ(failing.finish().error(), "No space left on device (os error 28)");
    EXPECT_EQ(calls, 1);
}

} // namespace

TEST(JsonText, only_the_writer_makes_one_and_a_moved_text_is_still_json)
{
    static_assert(!std::is_constructible_v<tervak::json::JsonText, std::string>);
    static_assert(!std::is_constructible_v<tervak::json::JsonText, char const*>);
    auto text = tervak::json::to_json_text(nlohmann::ordered_json { { "goal", "\");alert(1);(\"" } });
    EXPECT_EQ(text.text(), R"({"goal":"\");alert(1);(\""})");
    auto const moved = std::move(text);
    EXPECT_EQ(text.text(), "null"); // NOLINT(bugprone-use-after-move): what a moved text holds
    EXPECT_EQ(moved.text(), R"({"goal":"\");alert(1);(\""})");
}
