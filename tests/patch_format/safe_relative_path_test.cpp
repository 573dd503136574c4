/*
 * Pins down which relative paths the patch format accepts, how it normalises and joins them, how
 * it checks SHA-256 digests and how its errors read. A table of paths with verdicts drives one
 * parameterised test, and the later tests call the functions directly. Refusals are mostly
 * compared as whole error values, so the kind of error and the detail it carries must both match.
 */
#include "tervak-patch-format/safe_relative_path.h"
#include "tervak-patch-format/sha256_hex_check.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace tervak::patch_format;

namespace {

struct PathCase {
    char const* path;
    bool safe;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PathCase; a failing parameter is then shown as its quoted path instead of raw bytes.
void PrintTo(PathCase const& c, std::ostream* out) { *out << '"' << c.path << '"'; }

class SafeRelativePath : public testing::TestWithParam<PathCase> { };

TEST_P(SafeRelativePath, is_judged_on_the_text_by_the_windows_rules)
{
    auto const& c = GetParam();
    auto const checked = check_safe_relative_path(c.path);
    if (c.safe) {
        EXPECT_TRUE(checked.has_value());
        return;
    }
    ASSERT_FALSE(checked.has_value());
    // The error must carry the path exactly as given: "./a" is reported as "./a", not as a
    // normalised "a".
    EXPECT_EQ(checked.error(), PatchFormatError(UnsafePath { c.path }));
}

// Near misses stand beside refusals to fix each rule's edge. "a/./b" passes but "./a" fails; "C:a"
// and "a:b" fail while "ab:c", "1:a" and "a/C:b" pass; ".Patch-Work/d/a.vcdiff" fails whatever its
// case, yet "a/.patch-work/b" passes because the name is not the first component.
INSTANTIATE_TEST_SUITE_P(Paths, SafeRelativePath,
    testing::Values(PathCase { "a", true }, PathCase { "Game/Content/a.pak", true },
        PathCase { "a/./b", true }, PathCase { "a//b", true }, PathCase { "a/b/", true },
        PathCase { "a/.", true }, PathCase { "ab:c", true }, PathCase { "a/C:b", true },
        PathCase { "1:a", true }, PathCase { "my file.pak", true }, PathCase { "Игра/данные.pak", true },
        PathCase { "..a/b..", true }, PathCase { ".hidden", true }, PathCase { "", false },
        PathCase { ".", false }, PathCase { "./a", false }, PathCase { ".//a", false },
        PathCase { "..", false }, PathCase { "../a", false }, PathCase { "a/../b", false },
        PathCase { "a/..", false }, PathCase { "/a", false }, PathCase { "//server/share/a", false },
        PathCase { "C:a", false }, PathCase { "c:/a", false }, PathCase { "a:b", false },
        PathCase { "a\\b", false }, PathCase { "\\\\server\\share", false },
        PathCase { ".tervak-update/a", false }, PathCase { ".Patch-Work/d/a.vcdiff", false },
        PathCase { ".patch-work", false }, PathCase { "a/.patch-work/b", true },
        PathCase { ".patch-works/a", true }));

TEST(SafeRelativePathNul, a_nul_anywhere_is_unsafe)
{
    // The explicit lengths keep the NUL in the string. Without one, "a\0b" would end at the NUL
    // and become "a", which is a safe path.
    for (std::string const& path :
        { std::string("..\0", 3), std::string("a\0b", 3), std::string("a/\0", 3) }) {
        auto const checked = check_safe_relative_path(path);
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error(), PatchFormatError(UnsafePath { path }));
    }
}

TEST(NormalisedRelativePath, drops_empty_and_current_components_only)
{
    for (auto const* path : { "a/b", "a//b", "a/./b", "a/b/", "a/.//./b/." })
        EXPECT_EQ(normalised_relative_path(path), "a/b") << path;
    EXPECT_EQ(normalised_relative_path("A/b"), "A/b");
    // Normalising keeps "..", so it does not replace the safety check, which refuses this same
    // path.
    EXPECT_EQ(normalised_relative_path("a/../b"), "a/../b");
}

TEST(JoinSafeRelativePath, appends_a_checked_path_and_keeps_its_slashes)
{
    // The base contains a name that is refused at the start of a relative path, which shows that
    // the rules apply to the second argument alone.
    std::filesystem::path const base = "/work/.patch-work";
    EXPECT_EQ(join_safe_relative_path(base, "d/a.vcdiff").value(),
        std::filesystem::path("/work/.patch-work/d/a.vcdiff"));
    EXPECT_EQ(join_safe_relative_path(base, "Игра/тома/p.001").value(),
        std::filesystem::path(u8"/work/.patch-work/Игра/тома/p.001"));
    auto const refused = join_safe_relative_path(base, "../../etc/passwd");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(patch_format_error_text(refused.error()), "unsafe relative path: ../../etc/passwd");
}

TEST(CheckSha256Hex, accepts_64_hexadecimal_digits_of_either_case)
{
    std::string const lower(64, 'a');
    EXPECT_TRUE(check_sha256_hex(lower).has_value());
    EXPECT_TRUE(check_sha256_hex(std::string(32, 'F') + std::string(32, '0')).has_value());
    for (std::string const& bad :
        { std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g", std::string() }) {
        auto const checked = check_sha256_hex(bad);
        ASSERT_FALSE(checked.has_value()) << bad;
        EXPECT_EQ(checked.error(),
            PatchFormatError(InvalidFormat { "SHA-256 must contain 64 hexadecimal characters" }));
    }
    // The comparison ignores case and does not demand 64 digits; strings of different length are
    // unequal.
    EXPECT_TRUE(sha256_hex_equal("ABcd", "abCD"));
    EXPECT_FALSE(sha256_hex_equal("abcd", "abc"));
}

TEST(PatchFormatErrorText, names_the_variant_and_its_detail)
{
    EXPECT_EQ(patch_format_error_text(UnsafePath { "a\\b" }), "unsafe relative path: a\\b");
    EXPECT_EQ(patch_format_error_text(InvalidFormat { "x" }), "invalid patch format: x");
    auto const io = os_io_error(std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_EQ(patch_format_error_text(io), "No such file or directory (os error 2)");

    std::ostringstream sink;
    EXPECT_TRUE(display_patch_format_error(InvalidFormat { "y" }, sink).has_value());
    EXPECT_EQ(sink.str(), "invalid patch format: y");
    sink.setstate(std::ios::badbit);
    EXPECT_FALSE(display_patch_format_error(InvalidFormat { "y" }, sink).has_value());
}

} // namespace
