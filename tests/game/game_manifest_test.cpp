/*
 * Pins down how a game manifest is read from JSON, written back and compared. Broken documents run
 * through one table of exact error texts with line and column; good ones are parsed and checked
 * field by field, in both the object and the array form. The written text is compared whole and
 * then parsed again, so reader and writer must change together. The remaining tests cover
 * equality, the manifest's own entry in a file list and the compact update-status answer.
 */
#include "game/game_manifest.h"

#include <gtest/gtest.h>

using tervak::game::GameManifest;
using tervak::game::GameManifestFile;
using tervak::game::parse_game_manifest_bytes;
using tervak::game::parse_game_manifest_text;

namespace {

struct FailureCase {
    char const* name;
    std::string document;
    char const* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailureCase. A failing row then shows its name instead of raw bytes.
void PrintTo(FailureCase const& c, std::ostream* out) { *out << c.name; }

class ManifestReadFailures : public testing::TestWithParam<FailureCase> { };

TEST_P(ManifestReadFailures, fail_the_whole_manifest_with_the_reader_text)
{
    auto const& c = GetParam();
    auto const result = parse_game_manifest_bytes(c.document);
    ASSERT_FALSE(result.has_value()) << c.document;
    EXPECT_EQ(result.error(), c.expected);
}

// Columns count bytes from one. In negative_size 57 bytes come before the value, so -1 ends at
// column 59 and 1.5 at 60. A repeated key is refused at the key itself: the second "files" ends at
// column 19, and the unreadable x after it is never reached. An empty object lacks both required
// fields but names only gameVersion. In the array form only the sixth value may be left out, so
// four values fail and a seventh is trailing text.
INSTANTIATE_TEST_SUITE_P(Table, ManifestReadFailures,
    testing::Values(FailureCase { "empty_document", "", "EOF while parsing a value at line 1 column 0" },
        FailureCase { "files_null", R"({"gameVersion":"1","files":null})",
            "invalid type: null, expected a sequence at line 1 column 31" },
        FailureCase { "files_key_in_other_case_is_skipped", R"({"gameVersion":"1","Files":[]})",
            "missing field `files` at line 1 column 30" },
        FailureCase {
            "game_version_reported_before_files", "{}", "missing field `gameVersion` at line 1 column 2" },
        FailureCase { "negative_size",
            R"({"gameVersion":"1","files":[{"path":"a","url":"u","size":-1,"sha256":"ab"}]})",
            "invalid value: integer `-1`, expected u64 at line 1 column 59" },
        FailureCase { "fractional_size",
            R"({"gameVersion":"1","files":[{"path":"a","url":"u","size":1.5,"sha256":"ab"}]})",
            "invalid type: floating point `1.5`, expected u64 at line 1 column 60" },
        FailureCase { "file_without_digest",
            R"({"gameVersion":"1","files":[{"path":"a","url":"u","size":1}]})",
            "missing field `sha256` at line 1 column 59" },
        FailureCase { "duplicate_reported_before_its_value", R"({"files":[],"files":x})",
            "duplicate field `files` at line 1 column 19" },
        FailureCase { "duplicate_text_then_null", R"({"gameVersion":"1","gameVersion":null})",
            "duplicate field `gameVersion` at line 1 column 32" },
        FailureCase { "executable_null", R"({"gameVersion":"1","files":[],"executable":null})",
            "invalid type: null, expected a string at line 1 column 47" },
        FailureCase { "schema_version_above_u32",
            R"({"schemaVersion":4294967296,"gameVersion":"1","files":[]})",
            "invalid value: integer `4294967296`, expected u32 at line 1 column 27" },
        FailureCase { "null_for_the_record", "null",
            "invalid type: null, expected struct GameManifest at line 1 column 4" },
        FailureCase { "number_for_a_file", R"({"gameVersion":"1","files":[7]})",
            "invalid type: integer `7`, expected struct GameManifestFile at line 1 column 29" },
        FailureCase { "array_form_without_required_launcher_version", R"([2,"1.0",[],"exe"])",
            "invalid length 4, expected struct GameManifest with 6 elements at line 1 column 18" },
        FailureCase { "array_form_too_long", R"([2,"1.0",[],"exe",null,null,7])",
            "trailing characters at line 1 column 29" },
        FailureCase { "file_array_form_too_short", R"({"gameVersion":"1","files":[["a","u",1]]})",
            "invalid length 3, expected struct GameManifestFile with 5 elements at line 1 column 39" },
        FailureCase { "byte_order_mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1" },
        FailureCase { "invalid_utf8_in_a_string", "{\"gameVersion\":\"\xC3\x28\",\"files\":[]}",
            "invalid unicode code point at line 1 column 19" },
        FailureCase { "second_value", R"({"gameVersion":"1","files":[]} {})",
            "trailing characters at line 1 column 32" }));

TEST(ManifestRead, fills_the_defaults_of_a_minimal_manifest)
{
    auto const manifest = parse_game_manifest_bytes(R"({"gameVersion":"1.0","files":[]})");
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    // The document gives neither a schema version nor an executable, so 2 and the shipping path
    // are defaults; the two optional texts stay unset instead of becoming empty.
    EXPECT_EQ(manifest->schema_version, 2u);
    EXPECT_EQ(manifest->game_version, "1.0");
    EXPECT_TRUE(manifest->files.empty());
    EXPECT_EQ(manifest->executable, "Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe");
    EXPECT_FALSE(manifest->required_launcher_version.has_value());
    EXPECT_FALSE(manifest->patch_catalog_url.has_value());
}

TEST(ManifestRead, reads_optional_values_as_given_and_skips_unknown_keys_at_any_depth)
{
    // Unknown keys sit both at the top and inside a file entry, holding nested objects and arrays,
    // so skipping has to consume a whole value and resume at the next key.
    auto const manifest
        = parse_game_manifest_text(R"({"x":{"y":[1,{"z":[]}]},"gameVersion":"1","requiredLauncherVersion":"",
        "patchCatalogUrl":null,"files":[
        {"path":"a","url":"u","size":1,"sha256":"ab","chunkSize":null,"extra":[[]]},
        {"path":"b","url":"u","size":2,"sha256":"cd"},
        {"path":"c","url":"u","size":3,"sha256":"ef","chunkSize":0}]})");
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    EXPECT_EQ(manifest->required_launcher_version, "");
    EXPECT_FALSE(manifest->patch_catalog_url.has_value());
    ASSERT_EQ(manifest->files.size(), 3u);
    // Null, a missing key and 0 are given in turn: the first two both read as no chunk size, but 0
    // must survive as a real value.
    EXPECT_FALSE(manifest->files[0].chunk_size.has_value());
    EXPECT_FALSE(manifest->files[1].chunk_size.has_value());
    EXPECT_EQ(manifest->files[2].chunk_size, 0u);
}

TEST(ManifestRead, reads_the_array_forms_with_and_without_their_last_optional_value)
{
    // Five values leave out only the patch catalogue address; the null in fifth place stands for
    // the launcher version, which the array form cannot omit. The inner file array has four of its
    // five values, so its chunk size is none too.
    auto const five = parse_game_manifest_bytes(R"([2,"1.0",[["a","u",1,"ab"]],"game.exe",null])");
    ASSERT_TRUE(five.has_value()) << five.error();
    EXPECT_EQ(five->executable, "game.exe");
    EXPECT_FALSE(five->patch_catalog_url.has_value());
    ASSERT_EQ(five->files.size(), 1u);
    EXPECT_FALSE(five->files[0].chunk_size.has_value());

    auto const six
        = parse_game_manifest_bytes(R"([3,"1.0",[["a","u",1,"ab",9]],"game.exe","2.0","https://p"])");
    ASSERT_TRUE(six.has_value()) << six.error();
    EXPECT_EQ(six->schema_version, 3u);
    EXPECT_EQ(six->required_launcher_version, "2.0");
    EXPECT_EQ(six->patch_catalog_url, "https://p");
    EXPECT_EQ(six->files[0].chunk_size, 9u);
}

TEST(ManifestWrite, writes_every_key_with_null_for_none_and_reads_back_equal)
{
    GameManifest manifest;
    manifest.game_version = "1.0";
    manifest.files.push_back(GameManifestFile { "Tervak/a.pak", "https://x/a", 5, "AB", std::nullopt });
    auto const text = tervak::game::game_manifest_file_text(manifest);
    // Two-space indent, key order and the lack of a newline after the last brace are all part of
    // the comparison; unset values are written as null, not dropped.
    EXPECT_EQ(text, R"({
  "schemaVersion": 2,
  "gameVersion": "1.0",
  "files": [
    {
      "path": "Tervak/a.pak",
      "url": "https://x/a",
      "size": 5,
      "sha256": "AB",
      "chunkSize": null
    }
  ],
  "executable": "Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe",
  "requiredLauncherVersion": null,
  "patchCatalogUrl": null
})");
    // Uses operator== and not game_manifests_equal, which would not notice a lost file address or
    // chunk size.
    EXPECT_EQ(parse_game_manifest_text(text), manifest);

    manifest.files.clear();
    EXPECT_NE(tervak::game::game_manifest_file_text(manifest).find("\"files\": [],"), std::string::npos);
}

// Fixes the version at 1.0 and leaves the other fields at their defaults, so two results differ
// only by their files until a test changes more.
GameManifest manifest_of(std::vector<GameManifestFile> files)
{
    GameManifest manifest;
    manifest.game_version = "1.0";
    manifest.files = std::move(files);
    return manifest;
}

TEST(ManifestEquality, ignores_order_addresses_chunk_sizes_and_digest_case)
{
    GameManifestFile const a { "a", "https://x/a", 1, "abcd", std::nullopt };
    GameManifestFile const b { "b", "https://x/b", 2, "ef01", 4 };
    auto first = manifest_of({ a, b });
    // The same two files as in first, in reverse order, with other addresses, upper-case digests
    // and changed chunk sizes: 4 becomes none and none becomes 7. Path and size are kept, since
    // those do count.
    auto second = manifest_of({ GameManifestFile { "b", "https://y/b", 2, "EF01", std::nullopt },
        GameManifestFile { "a", "https://y/a", 1, "ABCD", 7 } });
    second.schema_version = 9;
    second.required_launcher_version = "3.0";
    second.patch_catalog_url = "https://p";
    EXPECT_TRUE(game_manifests_equal(first, second));
    EXPECT_TRUE(game_manifests_equal(manifest_of({}), manifest_of({})));
}

TEST(ManifestEquality, tells_apart_what_the_installed_game_depends_on)
{
    GameManifestFile const a { "a", "u", 1, "abcd", std::nullopt };
    // Each variant below differs from this one in a single respect, so a comparison that skips
    // that respect fails here.
    auto const base = manifest_of({ a });

    auto other_executable = base;
    other_executable.executable = "Tervak/Tervak/Binaries/Win64/Tervak.exe";
    auto other_version = base;
    other_version.game_version = "1.1";
    auto other_size = manifest_of({ GameManifestFile { "a", "u", 2, "abcd", std::nullopt } });
    auto other_digest = manifest_of({ GameManifestFile { "a", "u", 1, "abce", std::nullopt } });
    // The first four characters match, so a digest comparison that stops at the shorter length
    // would wrongly call them equal.
    auto longer_digest = manifest_of({ GameManifestFile { "a", "u", 1, "abcd0", std::nullopt } });
    // Digests ignore letter case, but paths do not: A and a are different files.
    auto path_case = manifest_of({ GameManifestFile { "A", "u", 1, "abcd", std::nullopt } });
    auto more_files = manifest_of({ a, GameManifestFile { "b", "u", 1, "abcd", std::nullopt } });
    for (auto const& other :
        { other_executable, other_version, other_size, other_digest, longer_digest, path_case, more_files })
        EXPECT_FALSE(game_manifests_equal(base, other)) << other.executable << " " << other.files.size();
}

TEST(ManifestFileEntry, matches_the_manifest_own_file_by_its_last_component)
{
    // Letter case is ignored, and both slash and backslash separate folders. Only the last
    // component decides, so manifest.json/a, which ends in a, does not match.
    for (auto const* path : { "Manifest.JSON", "data/manifest.json", "data\\manifest.json", "manifest.json" })
        EXPECT_TRUE(is_manifest_file_entry(GameManifestFile { path, "u", 0, "", std::nullopt })) << path;
    for (auto const* path : { "manifest.json.bak", "mymanifest.json", "manifest.json/a", "" })
        EXPECT_FALSE(is_manifest_file_entry(GameManifestFile { path, "u", 0, "", std::nullopt })) << path;
}

TEST(GameUpdateStatusAnswer, is_compact_with_null_for_no_version)
{
    EXPECT_EQ(tervak::game::serialize_game_update_status({ true, "1.2" }),
        R"({"updateAvailable":true,"latestVersion":"1.2"})");
    EXPECT_EQ(tervak::game::serialize_game_update_status({ false, std::nullopt }),
        R"({"updateAvailable":false,"latestVersion":null})");
}

} // namespace
