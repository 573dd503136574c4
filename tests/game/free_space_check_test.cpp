/*
 * Checks how many free bytes an update asks for and what happens when the disk has fewer. The
 * fixture lays out a target manifest with staged files, partial downloads or an installed
 * manifest, and `free_space_requirement` turns these into the bytes still missing plus a fixed
 * reserve. `ensure_free_space` compares that sum with the answer of a `FixedFreeSpace`, so the
 * real disk never decides a result. Expected values are built from the three manifest sizes, 1000
 * + 2000 + 30 = 3030, less whatever need not be downloaded.
 */
#include "game/free_space_check.h"

#include "game/installed_manifest_save.h"
#include "game/partial_download_path.h"
#include "game/update_staging.h"
#include "support/fault_injecting_file_system.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"

#include "support/failure_of.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace {

using namespace tervak;
using namespace tervak::game;
namespace fs = std::filesystem;

// 512 x 1,048,576 bytes, asked for on top of the download even when nothing is left to fetch.
constexpr std::uint64_t reserve = 536'870'912;
constexpr std::uint64_t gibibyte = 1'073'741'824;

// Gives one prepared answer, a number or a failure, whatever folder it is asked about.
class FixedFreeSpace final : public platform::FreeSpaceQuery {
public:
    explicit FixedFreeSpace(Result<std::uint64_t> answer)
        : m_answer(std::move(answer))
    {
    }
    Result<std::uint64_t> available_bytes(fs::path const& path) const override
    {
        asked = path;
        return m_answer;
    }
    // Mutable because the query is const; it keeps the last folder asked about, so a test can see
    // which one was measured.
    mutable fs::path asked;

private:
    Result<std::uint64_t> m_answer;
};

GameManifestFile entry(std::string path, std::uint64_t size, std::string sha256)
{
    return GameManifestFile { std::move(path), "https://cdn.test/f", size, std::move(sha256), std::nullopt };
}

// Has the length of a SHA-256 in hex; different letters give digests that never match, while 'a'
// and 'A' differ only in case.
std::string digest(char c) { return std::string(64, c); }

// Members build on one another in this order: the home gives the game folder, and that with the
// target gives the staging path. `staging` is worked out once, from the target as it starts, and
// does not follow later changes to `target`.
struct FreeSpaceFixture {
    test::TemporaryLauncherHome home;
    fs::path game_dir = home.root() / "games" / "tervak";
    // The second path is written with a backslash on purpose: its staged file must be found under
    // the forward-slash spelling.
    GameManifest target = [] {
        GameManifest manifest;
        manifest.game_version = "2.0";
        manifest.files = { entry("Tervak/a.pak", 1000, digest('a')),
            entry("Tervak\\b.pak", 2000, digest('b')), entry("readme.txt", 30, digest('c')) };
        return manifest;
    }();
    fs::path staging = prepare_update_staging(game_dir, target);

    std::uint64_t requirement(InstalledFileReuse reuse = InstalledFileReuse::allowed,
        std::optional<std::uint64_t> extra = std::nullopt) const
    {
        // A failure marks the test and yields 0, which no expectation can equal, since each
        // includes at least the reserve.
        auto const required = free_space_requirement(target, game_dir, reuse, extra);
        EXPECT_TRUE(required) << required.error();
        return required.value_or(0);
    }
    void stage(std::string const& path, std::size_t size) const
    {
        test::write_fixture_file(staging, path, std::string(size, 'x'));
    }
    void write_partial(std::string const& path, std::string const& sha256, std::size_t size) const
    {
        // The partial's name depends on the digest as well as the path, so a partial left by
        // another version of the file is not taken for this one.
        auto const partial = partial_download_path(staging / path, sha256).value();
        test::write_fixture_file(partial.parent_path(), partial.filename().string(), std::string(size, 'p'));
    }
};

TEST(FreeSpaceCheck, everything_staged_at_full_size_needs_exactly_the_reserve)
{
    FreeSpaceFixture f;
    f.stage("Tervak/a.pak", 1000);
    f.stage("Tervak/b.pak", 2000);
    f.stage("readme.txt", 30);
    EXPECT_EQ(f.requirement(), reserve);
    EXPECT_TRUE(ensure_free_space(
        f.target, f.game_dir, InstalledFileReuse::allowed, std::nullopt, FixedFreeSpace(reserve)));
    // One byte short is refused although both amounts round to 512 in the text: the comparison is
    // made in bytes, and only the message rounds.
    EXPECT_EQ(test::failure_of(ensure_free_space(f.target, f.game_dir, InstalledFileReuse::allowed,
                  std::nullopt, FixedFreeSpace(reserve - 1))),
        "Недостаточно свободного места для загрузки и установки игры. Требуется не менее 512 МБ, свободно "
        "512 МБ. "
        "Освободите место на диске и повторите попытку.");
}

TEST(FreeSpaceCheck, a_file_costs_what_is_still_missing_of_it)
{
    struct Case {
        char const* what;
        std::function<void(FreeSpaceFixture const&)> prepare;
        std::uint64_t cost; // of all three files
    };
    // A partial helps only while it is shorter than the file: 300 of 1000 leaves 700, so 700 +
    // 2000 + 30 = 2730. At 1000 bytes or more it counts for nothing and the file costs its full
    // size. A staged file counts only at its exact size, so 999 of 1000 saves nothing, while the
    // whole b.pak takes off 2000 and leaves 1030.
    Case const cases[] = {
        { "nothing there", [](auto const&) {}, 3030 },
        { "a partial of 300 of 1000",
            [](auto const& f) { f.write_partial("Tervak/a.pak", digest('a'), 300); }, 2730 },
        { "a partial of exactly 1000",
            [](auto const& f) { f.write_partial("Tervak/a.pak", digest('a'), 1000); }, 3030 },
        { "a partial longer than the file",
            [](auto const& f) { f.write_partial("Tervak/a.pak", digest('a'), 1200); }, 3030 },
        { "a partial of another digest",
            [](auto const& f) { f.write_partial("Tervak/a.pak", digest('9'), 300); }, 3030 },
        { "a staged file of another size", [](auto const& f) { f.stage("Tervak/a.pak", 999); }, 3030 },
        { "a staged file written with backslashes", [](auto const& f) { f.stage("Tervak/b.pak", 2000); },
            1030 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case, so that no file of one case lowers the cost of the next.
        FreeSpaceFixture f;
        c.prepare(f);
        EXPECT_EQ(f.requirement(), reserve + c.cost);
    }
}

TEST(FreeSpaceCheck, a_staging_folder_that_cannot_be_looked_at_is_still_searched_for_staged_files)
{
    FreeSpaceFixture f;
    f.stage("Tervak/a.pak", 1000);
    auto const looks_at_staging = [&](platform::FileOperationRecord const& record) {
        return record.operation == platform::FileOperation::status && record.path == f.staging;
    };
    // Found by a first run without faults, then used to fail the same operation in a second run.
    // This holds only while both runs make the same file operations in the same order.
    std::size_t ordinal = 0;
    {
        platform::FaultInjectingFileSystem files;
        ASSERT_TRUE(
            free_space_requirement(f.target, f.game_dir, InstalledFileReuse::allowed, std::nullopt, files));
        auto const journal = files.journal();
        auto const look = std::ranges::find_if(journal, looks_at_staging);
        ASSERT_NE(look, journal.end());
        // The journal index starts at 0 and `fail_nth` counts from 1.
        ordinal = static_cast<std::size_t>(look - journal.begin()) + 1;
    }
    platform::FaultInjectingFileSystem files;
    files.fail_nth(ordinal, EACCES);
    auto const required
        = free_space_requirement(f.target, f.game_dir, InstalledFileReuse::allowed, std::nullopt, files);
    ASSERT_TRUE(required) << required.error();
    // 3030 less the 1000 of a.pak: the failed look is not taken to mean that nothing is staged.
    EXPECT_EQ(*required, reserve + 2030); // the staged file still costs nothing
}

TEST(FreeSpaceCheck, an_installed_file_the_installed_manifest_lists_alike_is_reused)
{
    struct Case {
        char const* what;
        GameManifestFile installed_entry;
        bool file_present;
        InstalledFileReuse reuse;
        std::uint64_t cost;
    };
    // Reuse takes off the 1000 of a.pak and leaves 2030. It needs permission, a file on disk, and
    // an installed entry with the same size, the same digest in either letter case and the very
    // same path spelling; a backslash in the path is enough to lose it.
    Case const cases[] = {
        { "digest in other letter case", entry("Tervak/a.pak", 1000, std::string(64, 'A')), true,
            InstalledFileReuse::allowed, 2030 },
        { "reuse forbidden", entry("Tervak/a.pak", 1000, digest('a')), true, InstalledFileReuse::forbidden,
            3030 },
        { "installed file missing", entry("Tervak/a.pak", 1000, digest('a')), false,
            InstalledFileReuse::allowed, 3030 },
        { "another size", entry("Tervak/a.pak", 999, digest('a')), true, InstalledFileReuse::allowed, 3030 },
        { "another digest", entry("Tervak/a.pak", 1000, digest('f')), true, InstalledFileReuse::allowed,
            3030 },
        { "path in other spelling", entry("Tervak\\a.pak", 1000, digest('a')), true,
            InstalledFileReuse::allowed, 3030 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        FreeSpaceFixture f;
        GameManifest installed;
        installed.game_version = "1.0";
        installed.files = { c.installed_entry };
        // Takes no folder: the manifest goes to the launcher's home, so the fixture must exist
        // before this call.
        ASSERT_TRUE(save_installed_manifest(installed));
        // The text written is far shorter than 1000 bytes, yet the file is reused: the manifest
        // entry is compared, not the file's size or content.
        if (c.file_present)
            test::write_fixture_file(f.game_dir, "Tervak/a.pak", "not hashed, only present");
        EXPECT_EQ(f.requirement(c.reuse), reserve + c.cost);
    }
}

TEST(FreeSpaceCheck, ten_gibibytes_to_download_pass_with_exactly_that_plus_the_reserve_free)
{
    FreeSpaceFixture f;
    f.target.files = { entry("Tervak/a.pak", 5 * gibibyte, digest('a')),
        entry("Tervak/b.pak", 5 * gibibyte, digest('b')) };
    // 10,737,418,240 + 536,870,912 = 11,274,289,152 bytes, well past 32 bits; the text shows it as
    // 10.5 with a decimal comma.
    auto const needed = 10 * gibibyte + reserve;
    EXPECT_EQ(f.requirement(), needed);
    FixedFreeSpace const enough(needed);
    EXPECT_TRUE(ensure_free_space(f.target, f.game_dir, InstalledFileReuse::allowed, std::nullopt, enough));
    EXPECT_EQ(test::failure_of(ensure_free_space(f.target, f.game_dir, InstalledFileReuse::allowed,
                  std::nullopt, FixedFreeSpace(needed - 1))),
        "Недостаточно свободного места для загрузки и установки игры. Требуется не менее 10,5 ГБ, свободно "
        "10,5 ГБ. "
        "Освободите место на диске и повторите попытку.");
}

TEST(FreeSpaceCheck, the_extra_bytes_of_the_route_count_and_every_sum_saturates)
{
    FreeSpaceFixture f;
    EXPECT_EQ(f.requirement(InstalledFileReuse::allowed, 5000), reserve + 3030 + 5000);
    auto const most = std::numeric_limits<std::uint64_t>::max();
    // If the sum wrapped round, it would come to reserve + 3029, and an impossible request would
    // pass as a small one. The same holds for the huge file size added below.
    EXPECT_EQ(f.requirement(InstalledFileReuse::allowed, most), most);
    f.target.files.push_back(entry("huge", most, digest('d')));
    EXPECT_EQ(f.requirement(), most);
}

TEST(FreeSpaceCheck, measures_the_nearest_existing_folder_above_the_staging_folder)
{
    FreeSpaceFixture f;
    // Only the game folder is made. The staging folder beneath it does not exist yet, so the
    // search has to climb to reach something that can be measured.
    fs::create_directories(f.game_dir);
    FixedFreeSpace const free_space(std::numeric_limits<std::uint64_t>::max());
    ASSERT_TRUE(
        ensure_free_space(f.target, f.game_dir, InstalledFileReuse::allowed, std::nullopt, free_space));
    EXPECT_EQ(free_space.asked, f.game_dir);
}

TEST(FreeSpaceCheck, fails_with_the_text_of_the_step_that_cannot_be_done)
{
    {
        FreeSpaceFixture f;
        f.target.files.push_back(entry("../outside", 1, digest('e')));
        // A path that leaves the folder fails the whole calculation and is not skipped as a file
        // without cost.
        EXPECT_EQ(test::failure_of(free_space_requirement(
                      f.target, f.game_dir, InstalledFileReuse::allowed, std::nullopt)),
            "Некорректный путь файла в manifest: ../outside");
    }
    {
        FreeSpaceFixture f;
        // Valid JSON, but a list where a manifest is needed. Only the start of the text is
        // compared, as the rest is the parser's own wording.
        test::write_fixture_file(f.home.data_dir(), "installed-game-manifest.json", "[]");
        EXPECT_TRUE(test::failure_of(
            free_space_requirement(f.target, f.game_dir, InstalledFileReuse::allowed, std::nullopt))
                        .starts_with("Некорректный локальный manifest: "));
        // With reuse forbidden the installed manifest is not consulted, so a broken one does no
        // harm.
        EXPECT_TRUE(
            free_space_requirement(f.target, f.game_dir, InstalledFileReuse::forbidden, std::nullopt));
    }
    {
        // The stand-in for a drive that does not exist: no folder above it exists.
        FreeSpaceFixture f;
        // Relative, so climbing its parents ends at an empty path and not at a root folder, which
        // would exist.
        fs::path const game_dir = "no-such-drive-4f1c/Games/tervak";
        auto const staging = prepare_update_staging(game_dir, f.target);
        EXPECT_EQ(test::failure_of(ensure_free_space(
                      f.target, game_dir, InstalledFileReuse::allowed, std::nullopt, FixedFreeSpace(1))),
            "Не удалось определить диск для папки установки: " + staging.string());
    }
    {
        FreeSpaceFixture f;
        fs::create_directories(f.game_dir);
        FixedFreeSpace const broken(failure("Input/output error (os error 5)"));
        // The text names the folder that was measured and leaves out the query's own error; the
        // case above, with nothing to measure, names the staging folder.
        EXPECT_EQ(test::failure_of(ensure_free_space(
                      f.target, f.game_dir, InstalledFileReuse::allowed, std::nullopt, broken)),
            "Не удалось проверить свободное место для папки установки: " + f.game_dir.string());
    }
}

} // namespace
