/*
 * Runs validate_patch_index on an index and a manifest that agree, then on copies with a small
 * change, and compares the outcome. validate_changed builds a new valid pair, lets the case's
 * Change edit either side and validates, so cases cannot affect one another. Failure cases expect
 * the text of the first failing step, and pass cases mark where the rules stop. A local double
 * replaces the URL check, which the validator receives as a function.
 */
#include "tervak-patch-format/patch_index_validation.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tervak::patch_format;
using tervak::Result;

namespace {

// Stands in for the net layer's check with the rules the index check relies
// on: an absolute URL, then the https scheme without user name or password.
Result<void> https_url_check_double(std::string_view label, std::string_view url)
{
    auto const scheme_end = url.find("://");
    // A text without "://", such as p.001, has no scheme, and a separator at position 0 leaves the
    // scheme empty. Both must be caught here, before the position is used to cut the text.
    if (scheme_end == std::string_view::npos || scheme_end == 0)
        return tervak::failure("Некорректный " + std::string(label) + ": relative URL without a base");
    auto const rest = url.substr(scheme_end + 3);
    auto const authority = rest.substr(0, rest.find('/'));
    // The scheme is compared exactly, so http fails here with the same text as a URL carrying a
    // user name.
    if (url.substr(0, scheme_end) != "https" || authority.find('@') != std::string_view::npos)
        return tervak::failure(std::string(label) + " должен быть HTTPS URL без учётных данных");
    return {};
}

std::string const digest_a(64, 'a');
std::string const digest_b(64, 'b');
std::string const digest_c(64, 'c');
std::string const digest_d(64, 'd');

struct ManifestFile {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;
};

// Lists the files of version 1.1 with the sizes and digests that the targets in base_index repeat.
// Game/old.pak is absent because the update deletes it. Cases address the files by position: 1 is
// Game/new.pak and 2 is Game/same.pak.
struct Manifest {
    std::string game_version = "1.1";
    std::vector<ManifestFile> files { { "Game/a.pak", 12, digest_b }, { "Game/new.pak", 7, digest_c },
        { "Game/same.pak", 3, digest_d } };
};

ArchiveVolumeDescriptor volume(std::string path, std::uint64_t size)
{
    return { std::move(path), "https://cdn.example/" + path, size, digest_a };
}

// A valid index for the update 1.0 -> 1.1 of `Manifest`: each row of the table changes one thing.
PatchIndex base_index()
{
    PatchIndex index;
    index.schema_version = 2;
    index.base_version = "1.0";
    index.target_version = "1.1";
    // With a nominal size of 100, each volume before the last must have exactly 100 bytes and the
    // last may have from 1 to 100, here 40. Swapping the last two therefore breaks the rule, as
    // does a last size of 0 or 101.
    index.archive = PatchArchiveDescriptor { "7z", "tvpak", 100,
        { volume("p.001", 100), volume("p.002", 100), volume("p.003", 40) } };
    // One entry for each operation, and cases address them by position: 0 changed, 1 added, 2
    // deleted, 3 unchanged. The order differs from the manifest's, where Game/same.pak is at 2, so
    // the two indices must not be mixed up.
    index.entries = {
        { "Game/a.pak", PatchOperation::Changed, FileDescriptor { "Game/a.pak", 10, digest_a },
            FileDescriptor { "Game/a.pak", 12, digest_b },
            PatchDescriptor { "xdelta3-vcdiff-3.2.0", "d/a.vcdiff", std::nullopt, 5, digest_c },
            std::nullopt },
        { "Game/new.pak", PatchOperation::Added, std::nullopt, FileDescriptor { "Game/new.pak", 7, digest_c },
            std::nullopt, std::nullopt },
        { "Game/old.pak", PatchOperation::Deleted, FileDescriptor { "Game/old.pak", 4, digest_d },
            std::nullopt, std::nullopt, std::nullopt },
        { "Game/same.pak", PatchOperation::Unchanged, std::nullopt,
            FileDescriptor { "Game/same.pak", 3, digest_d }, std::nullopt, std::nullopt },
    };
    return index;
}

using Change = std::function<void(PatchIndex&, Manifest&)>;

// The base version is passed as a fixed 1.0, so a case that edits index.base_version creates a
// mismatch. The index and the manifest are locals that live until the validator has returned.
Result<PatchArchiveDescriptor> validate_changed(Change const& change)
{
    auto index = base_index();
    Manifest manifest;
    change(index, manifest);
    return validate_patch_index(index, "1.0", target_manifest_of(manifest), https_url_check_double);
}

TEST(PatchIndexValidation, passes_the_base_index_and_answers_a_copy_of_its_package)
{
    auto const index = base_index();
    // The temporary Manifest lives until the end of this full expression, so it outlasts the
    // validation call.
    auto const archive
        = validate_patch_index(index, "1.0", target_manifest_of(Manifest {}), https_url_check_double);
    // The message after the operator is evaluated only when the assertion fails, so error() is not
    // called on a result that holds a value.
    ASSERT_TRUE(archive.has_value()) << archive.error();
    EXPECT_EQ(*archive, *index.archive);
}

struct FailureCase {
    char const* name;
    Change change;
    std::string expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of a dump of the object's bytes.
void PrintTo(FailureCase const& c, std::ostream* out) { *out << c.name; }

class PatchIndexValidationFailures : public testing::TestWithParam<FailureCase> { };

TEST_P(PatchIndexValidationFailures, stop_at_the_first_failing_step_with_its_text)
{
    auto const& c = GetParam();
    auto const result = validate_changed(c.change);
    // Has to be an ASSERT: it ends the test if validation passed, so the next line does not ask a
    // successful result for its error.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.expected);
}

// Needs an index that still has its archive, so a case that resets the archive must not call this
// afterwards.
auto& volumes(PatchIndex& index) { return index.archive->volumes; }
auto& entry(PatchIndex& index, std::size_t i) { return index.entries[i]; }

std::string const other_transition = "Patch-index описывает другой переход версий";
std::string const bad_package = "Некорректное описание tvpak";
std::string const bad_volume_size = "Некорректный размер тома tvpak";
std::string const bad_digest = "invalid patch format: SHA-256 must contain 64 hexadecimal characters";

// In the order of the check's steps; the later rows also break something a
// later step would catch, to show which fault wins.
INSTANTIATE_TEST_SUITE_P(Steps, PatchIndexValidationFailures,
    testing::Values(
        // 1. The transition, compared byte for byte.
        FailureCase { "schema_3", [](auto& i, auto&) { i.schema_version = 3; }, other_transition },
        FailureCase {
            "base_in_other_case", [](auto& i, auto&) { i.base_version = "1.0 "; }, other_transition },
        FailureCase {
            "target_not_the_manifest", [](auto&, auto& m) { m.game_version = "1.2"; }, other_transition },
        FailureCase { "transition_before_package",
            [](auto& i, auto&) {
                // The manifest says 1.1, so this breaks the transition, and the next line also
                // removes the package. The expected text shows that the transition is judged
                // first.
                i.target_version = "1.1a";
                i.archive.reset();
            },
            other_transition },
        // 2. and 3. The package.
        FailureCase {
            "no_package", [](auto& i, auto&) { i.archive.reset(); }, "Patch-index не содержит tvpak" },
        FailureCase {
            "format_with_capital_z", [](auto& i, auto&) { i.archive->format = "7Z"; }, bad_package },
        FailureCase { "volume_size_0", [](auto& i, auto&) { i.archive->volume_size = 0; }, bad_package },
        FailureCase { "no_volumes", [](auto& i, auto&) { volumes(i).clear(); }, bad_package },
        FailureCase { "10001_volumes",
            [](auto& i, auto&) {
                // The 10001 volumes have distinct paths and the nominal size, so their number is
                // the only fault. Together with the passing case of 10000 this fixes the limit as
                // inclusive.
                volumes(i).clear();
                for (int n = 0; n < 10001; ++n)
                    volumes(i).push_back(volume("p." + std::to_string(n), 100));
            },
            bad_package },
        // 4. Each volume: path, uniqueness, digest, URL, size.
        FailureCase { "volume_path_unsafe", [](auto& i, auto&) { volumes(i)[1].relative_path = "../p.002"; },
            "unsafe relative path: ../p.002" },
        FailureCase { "volume_paths_differ_in_case",
            [](auto& i, auto&) { volumes(i)[1].relative_path = "P.001"; }, "Повторяющийся том tvpak: P.001" },
        FailureCase { "volume_paths_alias_through_an_empty_component",
            [](auto& i, auto&) { volumes(i)[1].relative_path = "p.001/"; },
            "Повторяющийся том tvpak: p.001/" },
        FailureCase { "volume_paths_alias_through_a_current_component",
            [](auto& i, auto&) {
                // Both paths name the same file once the single dot is dropped, so they count as a
                // repeat. The message quotes the second path as it was written.
                volumes(i)[0].relative_path = "v/p.001";
                volumes(i)[1].relative_path = "v/./p.001";
            },
            "Повторяющийся том tvpak: v/./p.001" },
        FailureCase { "volume_path_in_the_patch_work_area",
            [](auto& i, auto&) { volumes(i)[0].relative_path = ".patch-work/p.001"; },
            "unsafe relative path: .patch-work/p.001" },
        FailureCase {
            "volume_digest_short", [](auto& i, auto&) { volumes(i)[0].sha256.pop_back(); }, bad_digest },
        FailureCase { "volume_without_url", [](auto& i, auto&) { volumes(i)[2].url.reset(); },
            "Том tvpak не содержит URL" },
        FailureCase { "volume_url_http",
            [](auto& i, auto&) { volumes(i)[0].url = "http://cdn.example/p.001"; },
            "URL тома tvpak должен быть HTTPS URL без учётных данных" },
        FailureCase { "volume_url_with_user",
            [](auto& i, auto&) { volumes(i)[0].url = "https://u@cdn.example/p"; },
            "URL тома tvpak должен быть HTTPS URL без учётных данных" },
        FailureCase { "volume_url_not_a_url", [](auto& i, auto&) { volumes(i)[0].url = "p.001"; },
            "Некорректный URL тома tvpak: relative URL without a base" },
        FailureCase { "short_volume_before_the_last",
            [](auto& i, auto&) { std::swap(volumes(i)[1], volumes(i)[2]); }, bad_volume_size },
        FailureCase { "last_volume_empty", [](auto& i, auto&) { volumes(i)[2].size = 0; }, bad_volume_size },
        FailureCase {
            "last_volume_too_long", [](auto& i, auto&) { volumes(i)[2].size = 101; }, bad_volume_size },
        // 5. Each entry: path, uniqueness, base, target, its absence, the patch.
        FailureCase { "entry_path_with_backslashes",
            [](auto& i, auto&) { entry(i, 2).path = "Game\\old.pak"; },
            "unsafe relative path: Game\\old.pak" },
        FailureCase { "entry_paths_differ_in_case", [](auto& i, auto&) { entry(i, 2).path = "GAME/A.pak"; },
            "Повторяющийся путь в patch-index: GAME/A.pak" },
        FailureCase { "entry_paths_alias_through_an_empty_component",
            [](auto& i, auto&) { entry(i, 2).path = "Game//a.pak"; },
            "Повторяющийся путь в patch-index: Game//a.pak" },
        FailureCase { "entry_path_in_the_update_area",
            [](auto& i, auto&) { entry(i, 2).path = ".TERVAK-UPDATE/old.pak"; },
            "unsafe relative path: .TERVAK-UPDATE/old.pak" },
        FailureCase { "entry_path_with_a_nul",
            [](auto& i, auto&) { entry(i, 2).path = std::string("..\0", 3); },
            "unsafe relative path: " + std::string("..\0", 3) },
        FailureCase { "base_path_differs", [](auto& i, auto&) { entry(i, 0).base->path = "Game/A.pak"; },
            "Base path не совпадает с записью: Game/a.pak" },
        FailureCase {
            "base_digest_bad", [](auto& i, auto&) { entry(i, 2).base->sha256[0] = 'g'; }, bad_digest },
        FailureCase {
            "target_digest_63", [](auto& i, auto&) { entry(i, 1).target->sha256.pop_back(); }, bad_digest },
        FailureCase { "target_not_in_manifest", [](auto&, auto& m) { m.files.erase(m.files.begin() + 1); },
            "Target патча отсутствует в manifest: Game/new.pak" },
        FailureCase { "target_size_differs", [](auto& i, auto&) { entry(i, 1).target->size = 8; },
            "Target патча не совпадает с manifest: Game/new.pak" },
        FailureCase { "target_digest_differs", [](auto& i, auto&) { entry(i, 3).target->sha256 = digest_a; },
            "Target патча не совпадает с manifest: Game/same.pak" },
        FailureCase { "target_path_differs",
            [](auto& i, auto&) { entry(i, 3).target->path = "Game/Same.pak"; },
            "Target патча не совпадает с manifest: Game/same.pak" },
        FailureCase { "deleted_target_checked_too",
            [](auto& i, auto&) {
                // A deletion needs no target, but one that is given is still looked up in the
                // manifest, where Game/old.pak does not exist.
                entry(i, 2).target = FileDescriptor { "Game/old.pak", 4, digest_d };
            },
            "Target патча отсутствует в manifest: Game/old.pak" },
        FailureCase { "manifest_path_twice_first_wins",
            [](auto&, auto& m) {
                // Put in front, this record is found before the genuine one, and its size 1
                // differs from the entry's 7. The passing case manifest_path_twice_first_matches
                // appends its extra record instead, and the first match decides there too.
                m.files.insert(m.files.begin(), { "Game/new.pak", 1, digest_c });
            },
            "Target патча не совпадает с manifest: Game/new.pak" },
        FailureCase { "added_without_target", [](auto& i, auto&) { entry(i, 1).target.reset(); },
            "У записи отсутствует target: Game/new.pak" },
        FailureCase { "added_with_a_patch", [](auto& i, auto&) { entry(i, 1).patch = entry(i, 0).patch; },
            "Неподдерживаемый патч для Game/new.pak" },
        FailureCase { "algorithm_in_other_case",
            [](auto& i, auto&) { entry(i, 0).patch->algorithm = "XDELTA3-VCDIFF-3.2.0"; },
            "Неподдерживаемый патч для Game/a.pak" },
        FailureCase { "algorithm_of_another_version",
            [](auto& i, auto&) { entry(i, 0).patch->algorithm = "xdelta3-vcdiff-3.1.0"; },
            "Неподдерживаемый патч для Game/a.pak" },
        FailureCase { "delta_path_unsafe",
            [](auto& i, auto&) { entry(i, 0).patch->relative_path = "/d/a.vcdiff"; },
            "unsafe relative path: /d/a.vcdiff" },
        FailureCase { "delta_paths_differ_in_case",
            [](auto& i, auto& m) {
                // The second entry needs a manifest record of its own, or validation would stop at
                // the missing target before reaching the delta path.
                m.files.push_back({ "Game/b.pak", 12, digest_b });
                // Takes a copy, so entry 0 keeps its paths, and the later push_back cannot
                // invalidate what is being edited.
                auto second = entry(i, 0);
                // All three paths must change together, because the entry's path has to be unique
                // and both its base and its target must repeat it.
                second.path = second.base->path = second.target->path = "Game/b.pak";
                // Differs from d/a.vcdiff of entry 0 only in letter case, which is enough to count
                // as a repeat.
                second.patch->relative_path = "D/A.vcdiff";
                i.entries.push_back(second);
            },
            "Повторяющийся VCDIFF в patch-index: D/A.vcdiff" },
        FailureCase { "delta_paths_alias_through_a_current_component",
            [](auto& i, auto& m) {
                // Same setup as in the case before, with the repeat hidden behind a dot component
                // instead of letter case.
                m.files.push_back({ "Game/b.pak", 12, digest_b });
                auto second = entry(i, 0);
                second.path = second.base->path = second.target->path = "Game/b.pak";
                second.patch->relative_path = "d/./a.vcdiff";
                i.entries.push_back(second);
            },
            "Повторяющийся VCDIFF в patch-index: d/./a.vcdiff" },
        FailureCase {
            "delta_digest_bad", [](auto& i, auto&) { entry(i, 0).patch->sha256 = "abc"; }, bad_digest },
        FailureCase { "delta_size_0", [](auto& i, auto&) { entry(i, 0).patch->size = 0; },
            "VCDIFF имеет нулевой размер: d/a.vcdiff" }));

// Has no expected text, since a pass is judged only by the presence of a value.
struct PassCase {
    char const* name;
    Change change;
};

void PrintTo(PassCase const& c, std::ostream* out) { *out << c.name; }

class PatchIndexValidationPasses : public testing::TestWithParam<PassCase> { };

TEST_P(PatchIndexValidationPasses, accept_what_the_rules_allow)
{
    auto const result = validate_changed(GetParam().change);
    EXPECT_TRUE(result.has_value()) << result.error();
}

// Each case sits next to a rule that refuses something similar. A digest of upper-case C matches
// the manifest's lower-case c, a changed entry may come without a patch, the base size is not
// compared with anything, and one volume of the full nominal size is enough.
INSTANTIATE_TEST_SUITE_P(Rules, PatchIndexValidationPasses,
    testing::Values(PassCase { "exactly_10000_volumes",
                        [](auto& i, auto&) {
                            volumes(i).clear();
                            for (int n = 0; n < 10000; ++n)
                                volumes(i).push_back(volume("p." + std::to_string(n), 100));
                        } },
        PassCase { "one_volume_of_the_nominal_size", [](auto& i, auto&) { volumes(i).resize(1); } },
        PassCase { "volume_path_equal_to_entry_and_delta_paths",
            [](auto& i, auto&) {
                // The same path may serve a volume, an entry and a delta, because uniqueness is
                // tracked within each kind separately.
                volumes(i)[0].relative_path = "Game/a.pak";
                volumes(i)[1].relative_path = "d/a.vcdiff";
            } },
        PassCase { "entry_path_with_an_inner_dot",
            [](auto& i, auto& m) {
                // A dot component is allowed in a path as long as it creates no repeat. The
                // manifest, the entry and its target get the same spelling, so the target still
                // matches.
                m.files[1].path = entry(i, 1).path = entry(i, 1).target->path = "Game/./new.pak";
            } },
        PassCase { "cyrillic_paths_differing_in_case",
            [](auto& i, auto& m) {
                // These two paths differ only in the case of a Cyrillic letter and count as
                // different files, whereas P.001 and p.001 are refused as a repeat. Manifest file
                // 2 belongs to entry 3, since the deleted entry has no manifest record.
                m.files[1].path = entry(i, 1).path = entry(i, 1).target->path = "Игра/файл";
                m.files[2].path = entry(i, 3).path = entry(i, 3).target->path = "Игра/Файл";
            } },
        PassCase { "target_digest_in_upper_case",
            [](auto& i, auto&) { entry(i, 1).target->sha256 = std::string(64, 'C'); } },
        PassCase { "changed_without_a_patch", [](auto& i, auto&) { entry(i, 0).patch.reset(); } },
        PassCase { "base_size_not_looked_at", [](auto& i, auto&) { entry(i, 0).base->size = 999; } },
        PassCase { "no_entries", [](auto& i, auto&) { i.entries.clear(); } },
        PassCase { "manifest_path_twice_first_matches", [](auto&, auto& m) {
                      // Appended after the genuine record, so the lookup never compares the target
                      // with this size and digest.
                      m.files.push_back({ "Game/new.pak", 1, digest_a });
                  } }));

} // namespace
