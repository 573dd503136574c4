/*
 * Tests the check of a manifest's files: refusing repeated paths, skipping files, reporting
 * progress, obeying a cancel and handing out jobs. The tests that run the whole check skip every
 * file, so control goes from the duplicate check through the opening report and the last cancel
 * gate to the closing report without a download. The others call the duplicate check, the index of
 * installed files and the job sources directly.
 */
#include "game/game_file_job.h"
#include "game/manifest_file_check.h"
#include "progress_fakes.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

using namespace tervak::game;
using tervak::test::DownloadFlagsCleared;
using tervak::test::FakeTime;
using tervak::test::RecordingEmitter;
using tervak::test::TemporaryFolder;

namespace {

GameManifestFile entry(std::string path, std::uint64_t size = 1, std::string sha256 = std::string(64, 'a'))
{
    GameManifestFile file;
    file.path = std::move(path);
    file.url = "https://127.0.0.1:1/" + file.path;
    file.size = size;
    file.sha256 = std::move(sha256);
    return file;
}

GameManifest manifest_of(std::vector<GameManifestFile> files)
{
    GameManifest manifest;
    manifest.game_version = "2";
    manifest.files = std::move(files);
    return manifest;
}

class ManifestFileCheckTest : public ::testing::Test {
protected:
    // The two folders are only named here, not created, which suffices while every file is
    // skipped.
    tervak::Result<void> check(GameManifest const& target, std::set<std::string> const& skip = {})
    {
        FileSyncRun const run { .game_dir = folder.path() / "game",
            .staging_dir = folder.path() / "staging",
            .target = target,
            .workflow = ProgressWorkflow::repair,
            .reuse = InstalledFileReuse::allowed };
        return check_manifest_files(
            run, { .window = emitter, .environment = { .download = { .timing = time.timing() } } }, skip);
    }

    DownloadFlagsCleared flags;
    FakeTime time;
    TemporaryFolder folder { "tervak-manifest-check" };
    std::shared_ptr<RecordingEmitter> emitter = std::make_shared<RecordingEmitter>();
};

} // namespace

TEST_F(ManifestFileCheckTest, a_repeated_path_is_refused_first_in_manifest_order_even_when_skipped)
{
    // The path named is the first one that has a repeat anywhere later, not the first repeat met:
    // scanning A, B, B, A meets the second B first, yet A is reported.
    EXPECT_EQ(refuse_duplicate_paths({ entry("A"), entry("B"), entry("B"), entry("A") }).error(),
        "Manifest содержит повторяющийся путь: A");
    EXPECT_TRUE(refuse_duplicate_paths({ entry("Tervak/a.pak"), entry("Tervak/A.pak") }));
    // Doubled slashes, dot components, backslashes and a trailing slash are evened out before
    // comparing, while case still counts. The message uses the spelling of the first entry.
    for (auto const* alias : { "Tervak//a.pak", "Tervak/./a.pak", "Tervak\\a.pak", "Tervak/a.pak/" })
        EXPECT_EQ(refuse_duplicate_paths({ entry("Tervak/a.pak"), entry(alias) }).error(),
            "Manifest содержит повторяющийся путь: Tervak/a.pak")
            << alias;
    EXPECT_EQ(check(manifest_of({ entry("x"), entry("x") }), { "x" }).error(),
        "Manifest содержит повторяющийся путь: x");
    // The refusal comes before the opening report, so the window is told nothing about such a run.
    EXPECT_TRUE(emitter->events().empty());
}

TEST_F(ManifestFileCheckTest, with_every_file_skipped_both_reports_show_nothing_to_do_and_the_check_succeeds)
{
    // Skipped files add nothing to the totals: the 30 bytes listed here appear as 0, and progress
    // stays 0 even in the closing report.
    ASSERT_TRUE(check(manifest_of({ entry("a", 10), entry("b", 20) }), { "a", "b" }));
    auto const payloads = emitter->payloads();
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(payloads[0]["message"], "Подготовка списка файлов для проверки");
    EXPECT_EQ(payloads[1]["message"], "Все файлы игры проверены");
    for (auto const& payload : payloads) {
        EXPECT_EQ(payload["progress"], 0.0);
        EXPECT_EQ(payload["completedBytes"], 0);
        EXPECT_EQ(payload["totalBytes"], 0);
        EXPECT_EQ(payload["activity"], "reconciling_files");
        EXPECT_EQ(payload["stage"], "files");
        EXPECT_EQ(payload["workflow"], "repair");
    }
}

TEST_F(ManifestFileCheckTest, a_cancel_that_came_too_late_for_the_files_is_caught_by_the_last_gate)
{
    DOWNLOAD_CANCELLED.store(true);
    // With its only file skipped, no job sees the flag. The opening report has already gone out,
    // and the gate stops the run before the closing one, hence one payload.
    EXPECT_EQ(check(manifest_of({ entry("a") }), { "a" }).error(), DOWNLOAD_CANCELLED_TEXT);
    EXPECT_EQ(emitter->payloads().size(), 1u);
}

TEST_F(ManifestFileCheckTest, the_installed_index_lists_a_file_only_with_the_same_path_size_and_digest)
{
    InstalledFileIndex const installed(manifest_of({ entry("Tervak/a.pak", 5, std::string(64, 'A')) }));
    // Digests match without regard to case, unlike paths in the last check.
    EXPECT_TRUE(installed.lists(entry("Tervak/a.pak", 5, std::string(64, 'a'))));
    EXPECT_FALSE(installed.lists(entry("Tervak/a.pak", 6, std::string(64, 'a'))));
    EXPECT_FALSE(installed.lists(entry("Tervak/a.pak", 5, std::string(64, 'b'))));
    EXPECT_FALSE(installed.lists(entry("tervak/a.pak", 5, std::string(64, 'a'))));
}

TEST_F(
    ManifestFileCheckTest, jobs_are_numbered_in_list_order_from_the_files_not_skipped_and_share_one_tracker)
{
    auto const target = manifest_of({ entry("a", 1), entry("b", 2), entry("c", 4) });
    auto tracker = new_progress_tracker(
        emitter, 5, ProgressWorkflow::install, ProgressActivity::reconciling_files, time);
    auto client = tervak::net::HttpClient::create();
    ASSERT_TRUE(client);
    VerifyFileJobs verify { .checked = files_not_in_set(target.files, { "b" }),
        .client = *client,
        .installed_manifest = nullptr,
        .game_dir = "game",
        .staging_dir = "staging",
        .tracker = tracker,
        .window = emitter };
    // Each call takes the next file until nothing is left. The index counts the filtered list, so
    // c gets 1 although it is at position 2 in the manifest, and the count is 2 rather than 3.
    auto const first = next_verify_file_job(verify);
    auto const second = next_verify_file_job(verify);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(next_verify_file_job(verify));
    EXPECT_EQ(first->index, 0u);
    EXPECT_EQ(second->index, 1u);
    EXPECT_EQ(second->file.path, "c");
    EXPECT_EQ(second->file_count, 2u);

    // This source keeps its own place and begins at a again, though the verify source is used up.
    PatchFileJobs patched { .files = verify.checked, .staging_dir = "staging", .tracker = tracker };
    auto const job = next_patch_file_job(patched);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->path, "a");
    EXPECT_EQ(job->count, 2u);
    EXPECT_EQ(job->folder, "staging");
    ASSERT_TRUE(report_checking_progress(job->tracker, 1, "Проверен файл 1/2: a"));
    // One byte reported through the patch job's tracker shows up in the verify job's, so both work
    // on one count.
    EXPECT_EQ(second->tracker.completed_bytes(), 1u);
}
