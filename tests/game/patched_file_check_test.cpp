/*
 * Tests the check of a single rebuilt file: its kind, its digest, its path and its response to
 * pause and cancel. Each test writes into a temporary folder that serves as staging, builds a job
 * and compares the returned error with the tracker's byte count and the emitted events. The fake
 * time stands in for sleeping, and its sleep callback changes the global flags at a chosen moment.
 */
#include "core/sha256_hex.h"
#include "game/patched_file_check.h"
#include "progress_fakes.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tervak::game;
using namespace std::chrono_literals;
using tervak::test::DownloadFlagsCleared;
using tervak::test::FakeTime;
using tervak::test::RecordingEmitter;
using tervak::test::TemporaryFolder;

namespace {

class PatchedFileCheckTest : public ::testing::Test {
protected:
    // The size comes from the bytes given, while the digest is passed separately so that a test
    // can make it disagree. Index 1 of 4 is shown to the user as 2/4, since the job counts from
    // zero.
    PatchedFileJob job_for(std::string const& path, std::string const& bytes, std::string digest)
    {
        return { staging, path, bytes.size(), std::move(digest), 1, 4, tracker };
    }

    void write(std::string const& path, std::string const& bytes) { temporary.write(path, bytes); }

    // The pause and cancel flags are global to the process, so each test has to begin with them
    // cleared.
    DownloadFlagsCleared flags;
    FakeTime time;
    std::shared_ptr<RecordingEmitter> emitter = std::make_shared<RecordingEmitter>();
    // Must follow emitter and time, which its initialiser uses.
    ProgressTracker tracker = new_progress_tracker(
        emitter, 100, ProgressWorkflow::update, ProgressActivity::verifying_game_files, time);
    TemporaryFolder temporary { "tervak-patched" };
    // A reference to the path held by temporary, so it has to be declared after it.
    std::filesystem::path const& staging = temporary.path();
};

} // namespace

TEST_F(PatchedFileCheckTest, a_matching_file_is_counted_and_reported_as_checked)
{
    write("Tervak/a.pak", "rebuilt");
    ASSERT_TRUE(
        check_patched_file(job_for("Tervak/a.pak", "rebuilt", tervak::core::sha256_hex("rebuilt")), time));
    EXPECT_EQ(tracker.completed_bytes(), 7u);
    auto const last = emitter->payloads().back();
    EXPECT_EQ(last["message"], "Проверен файл 2/4: Tervak/a.pak");
    EXPECT_EQ(last["phase"], "checking_files");
    EXPECT_EQ(last["completedBytes"], 7);
    // Amounts far below a megabyte are shown as 1 МБ and not as zero.
    EXPECT_EQ(emitter->payloads().front()["message"], "Проверка файла 2/4: Tervak/a.pak (1 МБ / 1 МБ)");
}

// A size of zero is valid: the file passes on its digest, and the byte count stays where it was.
TEST_F(PatchedFileCheckTest, an_empty_file_with_the_empty_digest_succeeds_and_adds_nothing)
{
    write("Tervak/empty", "");
    ASSERT_TRUE(check_patched_file(job_for("Tervak/empty", "", tervak::core::sha256_hex("")), time));
    EXPECT_EQ(tracker.completed_bytes(), 0u);
}

TEST_F(PatchedFileCheckTest, a_folder_a_link_or_nothing_in_place_of_the_file_is_missing)
{
    std::filesystem::create_directories(staging / "Tervak/folder");
    // The commit would move the link into the game, not the file it names.
    write("elsewhere/x", "x");
    // The link leads to a file with exactly the size and digest the job asks for. Following it
    // would let the check pass, so the failure has to come from looking at the link itself.
    std::filesystem::create_symlink(staging / "elsewhere/x", staging / "Tervak/link");
    for (auto const* path : { "Tervak/folder", "Tervak/absent", "Tervak/link" })
        EXPECT_EQ(check_patched_file(job_for(path, "x", tervak::core::sha256_hex("x")), time).error(),
            std::string("После обновления отсутствует файл: ") + path);
}

TEST_F(PatchedFileCheckTest, a_wrong_digest_fails_with_the_digest_text_and_leaves_the_file)
{
    write("Tervak/a.pak", "rebuilt");
    // Both texts are real digests, and the file has the job's size of 7 bytes, so the content
    // comparison is what fails.
    auto const job = job_for("Tervak/a.pak", "rebuilt", tervak::core::sha256_hex("expected"));
    EXPECT_EQ(check_patched_file(job, time).error(),
        "Контрольная сумма игрового файла " + (job.folder / job.path).string() + " не совпадает: ожидалось "
            + tervak::core::sha256_hex("expected") + ", получено " + tervak::core::sha256_hex("rebuilt"));
    EXPECT_TRUE(std::filesystem::exists(job.folder / job.path));
    // Bytes of a file that failed do not remain in the progress count.
    EXPECT_EQ(tracker.completed_bytes(), 0u);
}

TEST_F(PatchedFileCheckTest, a_pause_before_the_job_holds_it_and_a_cancel_then_ends_it)
{
    write("Tervak/a.pak", "rebuilt");
    DOWNLOAD_PAUSED.store(true);
    // The pause is not lifted. The cancel set during the third sleep has to end the wait on its
    // own, before a fourth sleep.
    time.on_sleep = [](std::size_t sleeps) {
        if (sleeps == 3)
            DOWNLOAD_CANCELLED.store(true);
    };
    EXPECT_EQ(
        check_patched_file(job_for("Tervak/a.pak", "rebuilt", tervak::core::sha256_hex("rebuilt")), time)
            .error(),
        DOWNLOAD_CANCELLED_TEXT);
    EXPECT_EQ(time.sleeps().size(), 3u);
    // With no event sent, the pause gate must come ahead of the first progress report.
    EXPECT_TRUE(emitter->events().empty());
}

TEST_F(PatchedFileCheckTest, an_unsafe_manifest_path_fails_when_the_job_runs_and_reads_nothing_outside)
{
    temporary.write("outside", "x");
    // Building the job accepts the path; the error appears when the check runs. The job's size and
    // digest agree with each other, so the path is the reason for the refusal, and no event is
    // sent before it.
    EXPECT_EQ(check_patched_file(job_for("../outside", "x", tervak::core::sha256_hex("x")), time).error(),
        "Некорректный путь файла в manifest: ../outside");
    EXPECT_TRUE(emitter->events().empty());
}
