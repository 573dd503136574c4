/*
 * Checks how visit_patch_index turns JSON into a PatchIndex, and how the clone and byte-sum
 * functions treat the result. String helpers assemble documents around one fixed head, record
 * helpers build the matching expected values, and the parameterised test pairs them, or pairs a
 * document with an exact error text and position. Since columns are counted in the assembled text,
 * changing the length of a shared string shifts the expected columns of the cases built on it.
 */
#include "read_case.h"
#include "tervak-patch-format/patch_index.h"

#include <gtest/gtest.h>

using namespace tervak::patch_format;

namespace {

// The reader checks kinds only, so the digests here are short stand-ins.
PatchIndex minimal_index()
{
    PatchIndex index;
    // The fields not set here keep their defaults, which have to equal what the minimal document
    // spells out: no include roots, zero percent, no entries.
    index.schema_version = 2;
    index.base_version = "1.0";
    index.target_version = "1.1";
    return index;
}

// The expected record for both full_object and full_array, so the two spellings have to read as
// the same value. It holds each optional field at least once with a value and once without.
PatchIndex full_index()
{
    auto index = minimal_index();
    index.include_roots = { "Game", "Engine" };
    index.min_savings_percent = 25;
    index.patch_url_prefix = "https://cdn.example/p/";
    // The second volume has no URL. The object form leaves that key out and the array form writes
    // null, and both have to arrive as an empty optional.
    index.archive = PatchArchiveDescriptor { "7z", "tvpak", 100,
        { { "p.001", "https://cdn.example/p.001", 100, "v1" }, { "p.002", std::nullopt, 40, "v2" } } };
    // The first entry fills every optional part of an entry, the second none. The patch inside the
    // first still lacks a URL, written as an explicit null in both documents.
    index.entries = {
        { "Game/a.pak", PatchOperation::Changed, FileDescriptor { "Game/a.pak", 10, "b1" },
            FileDescriptor { "Game/a.pak", 12, "t1" },
            PatchDescriptor { "xdelta3-vcdiff-3.2.0", "d/a.vcdiff", std::nullopt, 3, "p1" }, "big" },
        { "Game/old.pak", PatchOperation::Deleted, std::nullopt, std::nullopt, std::nullopt, std::nullopt },
    };
    return index;
}

// Builds the record for a one-entry document that gives only a path and an operation. A changed
// entry without base, target or patch still reads, because the reader does not weigh the operation
// against the other fields.
PatchIndex with_operation(PatchOperation operation)
{
    auto index = minimal_index();
    index.entries = { { "a", operation, std::nullopt, std::nullopt, std::nullopt, std::nullopt } };
    return index;
}

// These 59 characters follow the opening brace in the documents built on them, so the next
// member's comma stands at column 61.
std::string const head = R"("schemaVersion":2,"baseVersion":"1.0","targetVersion":"1.1")";
std::string const minimal = "{" + head + R"(,"includeRoots":[],"minSavingsPercent":0,"entries":[]})";

// The minimal document with `extra` members before "entries".
std::string minimal_with(std::string const& extra)
{
    // The text of extra starts at column 102. For example, "archive": takes ten characters, so the
    // 5 in archive_of_wrong_kind stands at column 112.
    return "{" + head + R"(,"includeRoots":[],"minSavingsPercent":0,)" + extra + R"(,"entries":[]})";
}

// The entries text is pasted in unchecked, so a case can pass a list, a broken entry or a value of
// another kind. It starts at column 112.
std::string with_entries(std::string const& entries)
{
    return "{" + head + R"(,"includeRoots":[],"minSavingsPercent":0,"entries":)" + entries + "}";
}

// Keys with no value are left out here, as in the deleted entry, which has only its path and
// operation. The one explicit null is the patch URL, so both ways of writing an absent value are
// covered in one document.
std::string const full_object = "{" + head
    + R"(,"includeRoots":["Game","Engine"],"minSavingsPercent":25,"patchUrlPrefix":"https://cdn.example/p/",)"
      R"("archive":{"format":"7z","fileExtension":"tvpak","volumeSize":100,"volumes":[)"
      R"({"relativePath":"p.001","url":"https://cdn.example/p.001","size":100,"sha256":"v1"},)"
      R"({"relativePath":"p.002","size":40,"sha256":"v2"}]},)"
      R"("entries":[{"path":"Game/a.pak","operation":"changed","base":{"path":"Game/a.pak","size":10,"sha256":"b1"},)"
      R"("target":{"path":"Game/a.pak","size":12,"sha256":"t1"},)"
      R"("patch":{"algorithm":"xdelta3-vcdiff-3.2.0","relativePath":"d/a.vcdiff","url":null,"size":3,"sha256":"p1"},)"
      R"("fallbackReason":"big"},{"path":"Game/old.pak","operation":"deleted"}]})";

// In array form a value is known by its place alone, so absent values must be written as null: the
// deleted entry needs four of them after its operation.
std::string const full_array
    = R"([2,"1.0","1.1",["Game","Engine"],25,"https://cdn.example/p/",)"
      R"(["7z","tvpak",100,[["p.001","https://cdn.example/p.001",100,"v1"],["p.002",null,40,"v2"]]],)"
      R"([["Game/a.pak","changed",["Game/a.pak",10,"b1"],["Game/a.pak",12,"t1"],)"
      R"(["xdelta3-vcdiff-3.2.0","d/a.vcdiff",null,3,"p1"],"big"],["Game/old.pak","deleted",null,null,null,null]]])";

// Gives depth opening brackets followed by as many closing ones, so 2 yields [[]]. The depth must
// not be negative, since the cast to an unsigned size would make it huge.
std::string nested_arrays(int depth)
{
    return std::string(static_cast<std::size_t>(depth), '[')
        + std::string(static_cast<std::size_t>(depth), ']');
}

using IndexReadCase = ReadCase<PatchIndex>;

class PatchIndexReading : public testing::TestWithParam<IndexReadCase> { };

TEST_P(PatchIndexReading, gives_the_exact_record_or_the_readers_text_and_position)
{
    expect_read_result(visit_patch_index(GetParam().document), GetParam());
}

// A wrong number or string is reported at its last character, a missing field at the closing brace
// of the record that lacks it, and a repeated key at its closing quote, even when both values are
// null or equal. A map in place of the entries list is reported at column 111, before its brace at
// 112 is consumed. A trailing comma is reported at the bracket after it. In array form an index
// needs eight elements: seven are too few even when the last ones are null, and a ninth counts as
// trailing characters.
INSTANTIATE_TEST_SUITE_P(Documents, PatchIndexReading,
    testing::Values(
        // What reads.
        IndexReadCase { "archive_missing", minimal, minimal_index() },
        IndexReadCase {
            "archive_null", minimal_with(R"("archive":null,"patchUrlPrefix":null)"), minimal_index() },
        IndexReadCase { "every_key_in_object_form", full_object, full_index() },
        IndexReadCase { "every_record_in_array_form", full_array, full_index() },
        IndexReadCase { "blanks_around_the_document", " \t\r\n" + full_object + " \t\r\n", full_index() },
        IndexReadCase { "keys_in_any_order",
            R"({"entries":[],"minSavingsPercent":0,"includeRoots":[],"targetVersion":"1.1","baseVersion":"1.0","schemaVersion":2})",
            minimal_index() },
        IndexReadCase { "unknown_keys_skipped_at_any_depth",
            minimal_with(R"("future":)" + nested_arrays(1000) + R"(,"Entries":{"x":[1,"y",null]})"),
            minimal_index() },
        IndexReadCase { "operation_in_object_form",
            with_entries(R"([{"path":"a","operation":{"changed":null}}])"),
            with_operation(PatchOperation::Changed) },
        IndexReadCase { "operation_unchanged", with_entries(R"([{"path":"a","operation":"unchanged"}])"),
            with_operation(PatchOperation::Unchanged) },
        IndexReadCase { "largest_u8_and_u32",
            R"({"schemaVersion":4294967295,"baseVersion":"","targetVersion":"","includeRoots":[],"minSavingsPercent":255,"entries":[]})",
            [] {
                PatchIndex index;
                // This is 2 to the power 32 minus 1, the top of u32, as 255 is the top of u8. The
                // case also shows that the reader accepts empty version strings, and neither value
                // is judged for meaning.
                index.schema_version = 4294967295u;
                index.min_savings_percent = 255;
                return index;
            }() },
        // Required keys, even those no operation uses.
        IndexReadCase { "empty_object", "{}", "missing field `schemaVersion` at line 1 column 2" },
        IndexReadCase { "include_roots_missing", "{" + head + R"(,"minSavingsPercent":0,"entries":[]})",
            "missing field `includeRoots` at line 1 column 96" },
        IndexReadCase { "min_savings_percent_missing", "{" + head + R"(,"includeRoots":[],"entries":[]})",
            "missing field `minSavingsPercent` at line 1 column 92" },
        IndexReadCase { "entries_with_a_capital_letter_skipped",
            "{" + head + R"(,"includeRoots":[],"minSavingsPercent":0,"Entries":[]})",
            "missing field `entries` at line 1 column 114" },
        IndexReadCase { "entries_given_twice_with_equal_lists",
            "{" + head + R"(,"includeRoots":[],"minSavingsPercent":0,"entries":[],"entries":[]})",
            "duplicate field `entries` at line 1 column 123" },
        IndexReadCase { "volumes_missing",
            minimal_with(R"("archive":{"format":"7z","fileExtension":"tvpak","volumeSize":1})"),
            "missing field `volumes` at line 1 column 165" },
        IndexReadCase { "patch_without_relative_path",
            with_entries(
                R"([{"path":"a","operation":"changed","patch":{"algorithm":"x","size":1,"sha256":"s"}}])"),
            "missing field `relativePath` at line 1 column 193" },
        IndexReadCase { "optional_key_given_twice",
            minimal_with(R"("patchUrlPrefix":null,"patchUrlPrefix":null)"),
            "duplicate field `patchUrlPrefix` at line 1 column 139" },
        // Kinds of values.
        IndexReadCase { "min_savings_percent_out_of_u8",
            "{" + head + R"(,"includeRoots":[],"minSavingsPercent":256,"entries":[]})",
            "invalid value: integer `256`, expected u8 at line 1 column 102" },
        IndexReadCase { "schema_version_written_as_2_0",
            R"({"schemaVersion":2.0,"baseVersion":"1.0","targetVersion":"1.1","includeRoots":[],"minSavingsPercent":0,"entries":[]})",
            "invalid type: floating point `2.0`, expected u32 at line 1 column 20" },
        IndexReadCase { "schema_version_as_text", R"({"schemaVersion":"2"})",
            "invalid type: string \"2\", expected u32 at line 1 column 20" },
        IndexReadCase { "negative_size",
            with_entries(
                R"([{"path":"a","operation":"added","target":{"path":"a","size":-1,"sha256":"s"}}])"),
            "invalid value: integer `-1`, expected u64 at line 1 column 174" },
        IndexReadCase { "include_roots_of_numbers",
            "{" + head + R"(,"includeRoots":[1],"minSavingsPercent":0,"entries":[]})",
            "invalid type: integer `1`, expected a string at line 1 column 78" },
        IndexReadCase {
            "broken_null", minimal_with(R"("patchUrlPrefix":nul)"), "expected ident at line 1 column 122" },
        IndexReadCase { "archive_of_wrong_kind", minimal_with(R"("archive":5)"),
            "invalid type: integer `5`, expected struct PatchArchiveDescriptor at line 1 column 112" },
        IndexReadCase { "entries_of_wrong_kind", with_entries("{}"),
            "invalid type: map, expected a sequence at line 1 column 111" },
        IndexReadCase { "volumes_with_a_trailing_comma",
            minimal_with(R"("archive":["7z","tvpak",1,[["v",null,1,"s"],]])"),
            "trailing comma at line 1 column 146" },
        // Operations.
        IndexReadCase { "unknown_operation", with_entries(R"([{"path":"a","operation":"moved"}])"),
            "unknown variant `moved`, expected one of `added`, `changed`, `deleted`, `unchanged` at line 1 "
            "column 143" },
        IndexReadCase { "operation_in_other_case", with_entries(R"([{"path":"a","operation":"Changed"}])"),
            "unknown variant `Changed`, expected one of `added`, `changed`, `deleted`, `unchanged` at line 1 "
            "column 145" },
        IndexReadCase { "operation_as_number", with_entries(R"([{"path":"a","operation":5}])"),
            "invalid type: integer `5`, expected enum PatchOperation at line 1 column 137" },
        IndexReadCase { "operation_null", with_entries(R"([{"path":"a","operation":null}])"),
            "invalid type: null, expected enum PatchOperation at line 1 column 140" },
        IndexReadCase { "operation_object_with_a_value",
            with_entries(R"([{"path":"a","operation":{"changed":1}}])"),
            "invalid type: integer `1`, expected unit at line 1 column 148" },
        // Array forms.
        IndexReadCase { "file_descriptor_of_two_elements",
            with_entries(R"([{"path":"a","operation":"added","target":["a",1]}])"),
            "invalid length 2, expected struct FileDescriptor with 3 elements at line 1 column 160" },
        IndexReadCase { "index_array_of_seven", R"([2,"1.0","1.1",[],0,null,null])",
            "invalid length 7, expected struct PatchIndex with 8 elements at line 1 column 30" },
        IndexReadCase { "index_array_without_archive_and_entries", R"([2,"1.0","1.1",[],0,null])",
            "invalid length 6, expected struct PatchIndex with 8 elements at line 1 column 25" },
        IndexReadCase { "index_array_of_nine", R"([2,"1.0","1.1",[],0,null,null,[],1])",
            "trailing characters at line 1 column 34" },
        // The document as a whole.
        IndexReadCase { "empty_document", "", "EOF while parsing a value at line 1 column 0" },
        IndexReadCase { "not_a_value", "x", "expected value at line 1 column 1" },
        IndexReadCase { "a_text_document", R"("index")",
            "invalid type: string \"index\", expected struct PatchIndex at line 1 column 7" },
        IndexReadCase { "trailing_characters", minimal + " x", "trailing characters at line 1 column 116" },
        IndexReadCase { "second_value", minimal + "\n{}", "trailing characters at line 2 column 1" }));

TEST(PatchIndexCopies, are_deep_and_keep_every_field)
{
    auto const index = full_index();
    auto copy = clone_patch_index(index);
    EXPECT_EQ(copy, index);
    // One change goes through the optional patch and one through the volume list, the places where
    // a shallow copy would still share data. The original must keep both old values.
    copy.entries[0].patch->relative_path = "other";
    copy.archive->volumes[0].url.reset();
    EXPECT_EQ(index.entries[0].patch->relative_path, "d/a.vcdiff");
    EXPECT_EQ(index.archive->volumes[0].url, "https://cdn.example/p.001");
    // The narrower clone functions are checked by equality alone, each on the matching part of the
    // full index.
    EXPECT_EQ(clone_patch_entries(index.entries), index.entries);
    EXPECT_EQ(clone_archive_volumes(index.archive->volumes), index.archive->volumes);
    EXPECT_EQ(clone_patch_descriptor(*index.entries[0].patch), *index.entries[0].patch);
}

TEST(PatchByteSums, saturate_instead_of_wrapping)
{
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    // Two halves add up to 2 to the power 64, one more than the type can hold, so a plain sum
    // would wrap to 0.
    constexpr std::uint64_t half = std::uint64_t { 1 } << 63;
    // The largest value plus 1 would also wrap to 0. The nominal volume size is set to the largest
    // value too, yet the later sum of 100 and 40 is 140, so only the volumes' own sizes are added.
    PatchArchiveDescriptor archive { "7z", "tvpak", max, { { "a", {}, max, "" }, { "b", {}, 1, "" } } };
    EXPECT_EQ(total_volume_bytes(archive), max);
    archive.volumes = { { "a", {}, 100, "" }, { "b", {}, 40, "" } };
    EXPECT_EQ(total_volume_bytes(archive), 140u);

    auto entries = full_index().entries;
    entries[0].patch->size = half;
    // This entry is a deletion, so the sum goes by the presence of a patch and not by the
    // operation.
    entries[1].patch = PatchDescriptor { "x", "d/b", {}, half, "" };
    EXPECT_EQ(total_patch_bytes(entries), max);
    entries[1].patch->size = 5;
    // The added file's target is large enough that counting it would bring the sum to the limit
    // instead of half plus 5.
    entries.push_back({ "c", PatchOperation::Added, {}, FileDescriptor { "c", half, "" }, {}, {} });
    EXPECT_EQ(total_patch_bytes(entries), half + 5) << "entries without a patch count nothing";
}

} // namespace
