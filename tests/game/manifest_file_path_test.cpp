/*
 * Checks how the path of a manifest entry is joined to a base folder. A table of cases runs
 * through one parameterised test, and each case expects either the joined path or a refusal whose
 * text ends in the path with its backslashes turned into slashes. The plain tests after it cover
 * the form in which two manifest paths are compared, a NUL inside a path and a base that already
 * ends in a separator.
 */
#include "game/manifest_file_path.h"

#include <gtest/gtest.h>

using tervak::game::resolve_manifest_file_path;

namespace {

std::filesystem::path const base = "/games/tervak";

// An accepted case leaves `shown` empty because the test reads it only when `resolved` is null.
struct PathCase {
    char const* name;
    std::string manifest_path;
    char const* resolved; // null: refused
    char const* shown; // the normalised path in the refusal
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(PathCase const& c, std::ostream* out) { *out << c.name; }

class ManifestFilePaths : public testing::TestWithParam<PathCase> { };

TEST_P(ManifestFilePaths, resolve_plain_relative_names_and_refuse_everything_else)
{
    auto const& c = GetParam();
    auto const result = resolve_manifest_file_path(base, c.manifest_path);
    if (c.resolved) {
        // The streamed part runs only when the assertion fails, so error() is not asked of a
        // result that holds a path.
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(result->string(), c.resolved);
    } else {
        ASSERT_FALSE(result.has_value()) << result->string();
        EXPECT_EQ(result.error(), std::string("Некорректный путь файла в manifest: ") + c.shown);
    }
}

// Reserved names count only as the whole first component and in either case of letters:
// `.PATCH-WORK\a` is refused, while `Tervak/.patch-work` and `.tervak-updates/a` pass. A colon
// refuses a path only right after a single first letter: `c:a` fails, `ab:c` is a name.
INSTANTIATE_TEST_SUITE_P(Table, ManifestFilePaths,
    testing::Values(PathCase { "backslashes", "Tervak\\Content\\Paks\\a.pak",
                        "/games/tervak/Tervak/Content/Paks/a.pak", "" },
        PathCase { "empty", "", nullptr, "" }, PathCase { "three_blanks", "   ", nullptr, "   " },
        PathCase { "unicode_blank", "\u3000", nullptr, "\u3000" },
        PathCase { "rooted", "/Tervak/a", nullptr, "/Tervak/a" },
        PathCase { "drive_with_separator", "C:/Tervak/a", nullptr, "C:/Tervak/a" },
        PathCase { "drive_relative", "c:a", nullptr, "c:a" },
        PathCase { "network_share", "\\\\server\\share\\a", nullptr, "//server/share/a" },
        PathCase { "device_path", "\\\\?\\C:\\a", nullptr, "//?/C:/a" },
        PathCase { "parent_first", "../a", nullptr, "../a" },
        PathCase { "parent_inside", "Tervak/../../a", nullptr, "Tervak/../../a" },
        PathCase { "parent_last", "Tervak/..", nullptr, "Tervak/.." },
        PathCase { "current_first", "./a", nullptr, "./a" }, PathCase { "current_alone", ".", nullptr, "." },
        PathCase { "three_dots_is_a_name", "...", "/games/tervak/...", "" },
        PathCase { "dots_inside_a_name", "a..b", "/games/tervak/a..b", "" },
        PathCase { "empty_piece_kept", "Tervak//a", "/games/tervak/Tervak//a", "" },
        PathCase { "current_later_kept", "Tervak/./a", "/games/tervak/Tervak/./a", "" },
        PathCase { "trailing_separator", "Tervak/a/", "/games/tervak/Tervak/a/", "" },
        PathCase { "colon_later_is_a_name", "ab:c", "/games/tervak/ab:c", "" },
        PathCase { "leading_blank_kept", " a", "/games/tervak/ a", "" },
        PathCase { "update_area_first", ".tervak-update/x/staging/a", nullptr, ".tervak-update/x/staging/a" },
        PathCase { "patch_work_in_capitals", ".PATCH-WORK\\a", nullptr, ".PATCH-WORK/a" },
        PathCase { "update_area_alone", ".Tervak-Update", nullptr, ".Tervak-Update" },
        PathCase {
            "reserved_name_deeper_is_a_name", "Tervak/.patch-work", "/games/tervak/Tervak/.patch-work", "" },
        PathCase {
            "longer_name_is_no_reserved_one", ".tervak-updates/a", "/games/tervak/.tervak-updates/a", "" }));

TEST(ComparableManifestPath, empty_and_current_components_and_backslashes_make_no_difference)
{
    using tervak::game::comparable_manifest_path;
    for (auto const* path : { "a/b", "a//b", "a/./b", "a\\b", "a/b/", "a\\.\\b" })
        EXPECT_EQ(comparable_manifest_path(path), "a/b") << path;
    // Letter case is kept, so "A/b" and "a/b" stay different paths.
    EXPECT_EQ(comparable_manifest_path("A/b"), "A/b");
}

TEST(ManifestFilePathRefusal, shows_a_nul_path_with_its_nul)
{
    // The explicit length 3 carries the NUL along; built from the bare literal, the string would
    // end at "a", a valid name.
    auto const result = resolve_manifest_file_path(base, std::string("a\0b", 3));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), std::string("Некорректный путь файла в manifest: ") + std::string("a\0b", 3));
}

TEST(ManifestFilePathJoin, adds_no_second_separator_after_a_base_ending_in_one)
{
    // Joining with a fixed "/" would give "/games//a" here.
    EXPECT_EQ(resolve_manifest_file_path("/games/", "a")->string(), "/games/a");
}

} // namespace
