/*
 * Builds patch plans from hand-made indexes and real files in a temporary folder. A plan keeps the
 * changed entries whose installed file has the expected base size and adds up their target sizes.
 * The cancel flag is global, so a test that sets it relies on the fixture's flags member for the
 * reset. The last test covers the job wrapper, which turns an exception into an error text.
 */
#include "patches/patch_plan.h"

#include "game/progress_fakes.h"
#include "patches/blocking_job.h"
#include "patches/update_fixture.h"
#include "support/fixture_files.h"
#include "support/temporary_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

using tervak::game::DOWNLOAD_CANCELLED;
using tervak::patch_format::PatchIndex;
using tervak::patch_format::PatchIndexEntry;
using tervak::patch_format::PatchOperation;
using tervak::patches::build_patch_plan;
using tervak::patches::patch_plan_job;
using tervak::test::changed_entry;
using tervak::test::DownloadFlagsCleared;
using tervak::test::entry_paths;
using tervak::test::write_fixture_file;

namespace {

class PatchPlanTest : public testing::Test {
protected:
    std::filesystem::path const& game() const { return m_game.path(); }
    void install(std::string const& path, std::size_t size)
    {
        // The content is filler, because the cases differ in file size, not in bytes.
        write_fixture_file(game(), path, std::string(size, 'x'));
    }

    DownloadFlagsCleared m_flags;
    tervak::test::TemporaryFolder m_game { "tervak-plan" };
};

PatchIndex index_of(std::vector<PatchIndexEntry> entries)
{
    PatchIndex index;
    index.entries = std::move(entries);
    return index;
}

} // namespace

TEST_F(PatchPlanTest, only_entries_whose_installed_file_has_the_base_size_are_kept_in_index_order)
{
    install("a.pak", 100);
    install("longer.pak", 101);
    install("empty.bin", 0);
    // The entry for this folder has base size 0, so it is the kind of the path that must rule it
    // out, not a size of 100 or so.
    std::filesystem::create_directories(game() / "folder.bin");
    auto without_base = changed_entry("no-base.pak", 100, 10, "d/nb.vcdiff", 1);
    // A file of 100 bytes is installed under this name too, so the missing base is the one reason
    // left for dropping the entry.
    without_base.base.reset();
    install("no-base.pak", 100);
    auto kept_last = changed_entry("a.pak", 100, 7, "d/a.vcdiff", 1);
    kept_last.fallback_reason = "kept with every field";
    auto const index = index_of({
        changed_entry("empty.bin", 0, 5, "d/e.vcdiff", 1),
        changed_entry("longer.pak", 100, 10, "d/l.vcdiff", 1),
        changed_entry("folder.bin", 0, 10, "d/f.vcdiff", 1),
        changed_entry("missing.pak", 100, 10, "d/m.vcdiff", 1),
        without_base,
        PatchIndexEntry { "a.pak", PatchOperation::Unchanged, {}, {}, {}, {} },
        kept_last,
    });

    // Of seven entries two survive: empty.bin, whose 0 bytes equal its base, and the changed
    // a.pak. Their targets give 5 + 7 = 12. The unchanged a.pak entry is dropped although its file
    // is installed.
    auto const plan = build_patch_plan(index, game());
    ASSERT_TRUE(plan.has_value()) << plan.error();
    EXPECT_EQ(entry_paths(plan->entries), (std::vector<std::string> { "empty.bin", "a.pak" }));
    EXPECT_EQ(plan->entries[1], kept_last);
    EXPECT_EQ(plan->target_bytes, 12u);
}

TEST_F(PatchPlanTest, the_target_sum_stops_at_the_largest_number)
{
    install("a", 1);
    install("b", 1);
    // Two halves of 2^63 make 2^64, one more than 64 bits hold. A plain sum would wrap to 0 and
    // make the update look free, so the sum has to stay at the maximum.
    auto const half = std::uint64_t { 1 } << 63;
    auto const plan = build_patch_plan(
        index_of({ changed_entry("a", 1, half, "d/a", 1), changed_entry("b", 1, half, "d/b", 1) }), game());
    ASSERT_TRUE(plan.has_value()) << plan.error();
    EXPECT_EQ(plan->target_bytes, std::numeric_limits<std::uint64_t>::max());
}

TEST_F(PatchPlanTest, a_cancel_is_seen_before_every_entry_whatever_it_holds)
{
    DOWNLOAD_CANCELLED = true;
    auto const empty = build_patch_plan(index_of({}), game());
    ASSERT_TRUE(empty.has_value()) << "no entry, no look at the flag";
    EXPECT_TRUE(empty->entries.empty());
    EXPECT_EQ(empty->target_bytes, 0u);

    // An unchanged entry would never enter the plan, yet it reports the cancel: the flag is read
    // before the operation is looked at.
    auto const unchanged = build_patch_plan(
        index_of({ PatchIndexEntry { "c.txt", PatchOperation::Unchanged, {}, {}, {}, {} } }), game());
    ASSERT_FALSE(unchanged.has_value());
    EXPECT_EQ(unchanged.error(), "Загрузка отменена пользователем");
}

TEST_F(PatchPlanTest, an_unsafe_entry_path_ends_the_plan_with_the_manifest_path_text)
{
    // A missing file merely drops its entry, but a path leading out of the game folder fails the
    // whole plan. The error shows the path with its backslash turned into a slash.
    auto const plan
        = build_patch_plan(index_of({ changed_entry("..\\outside.pak", 1, 1, "d/o", 1) }), game());
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error(), "Некорректный путь файла в manifest: ../outside.pak");
}

TEST_F(PatchPlanTest, the_plan_job_answers_the_plan_built_from_its_own_copies)
{
    install("a.pak", 100);
    auto const job = patch_plan_job(index_of({ changed_entry("a.pak", 100, 7, "d/a", 1) }), game());
    ASSERT_TRUE(job.has_value()) << job.error();
    EXPECT_EQ(entry_paths(job->entries), (std::vector<std::string> { "a.pak" }));
}

TEST(BlockingJob, a_job_ending_by_an_exception_fails_with_the_prefix_and_its_text)
{
    // The error is put together from the caller's prefix, a fixed middle part and the exception's
    // what() text.
    auto const thrown = tervak::patches::run_blocking_job<int>(
        "Не удалось подготовить список файлов для патча: ", []() -> tervak::Result<int> {
            throw std::runtime_error("boom");
        });
    ASSERT_FALSE(thrown.has_value());
    EXPECT_EQ(
        thrown.error(), "Не удалось подготовить список файлов для патча: job ended by an exception: boom");

    auto const own = tervak::patches::run_blocking_job<int>(
        "prefix: ", [] { return tervak::Result<int>(tervak::failure("own")); });
    EXPECT_EQ(own.error(), "own") << "the job's own failure passes unchanged";
}
