/*
 * Runs whole downloads of single game files against the local CDN and checks what reached the
 * disk, which ranges were asked for and what was reported. A test serves a file, sets a fault or
 * leaves an earlier partial file, then calls the download and reads the request log, the messages
 * and the diagnostic lines. These records grow over a whole test, so a second download in the same
 * test adds to the ranges of the first. Waits run on fake time, which lets the tests check exact
 * retry delays without sleeping; the test of silent connections uses the real clock.
 */
#include "game/net/download_fixture.h"
#include "support/fault_injecting_file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <cerrno>

using namespace tervak::game;
using namespace tervak::test;
using namespace std::chrono_literals;
using tervak::test::CdnFault;
using tervak::test::patterned_bytes;
using tervak::test::read_whole_file;
using tervak::test::write_fixture_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Both ends are inclusive, as in an HTTP Range header, so the last byte of a file of n bytes is n
// - 1.
std::string range_from(std::uint64_t first, std::uint64_t last)
{
    return "bytes=" + std::to_string(first) + "-" + std::to_string(last);
}

} // namespace

// Two full chunks of 1,048,576 bytes end at 2,097,151; the third range is cut to the 402,848 bytes
// that remain, so it ends at 2,499,999 and not at a chunk border.
TEST_F(DownloadTest, a_chunked_file_is_fetched_with_exactly_its_three_ranges_and_verified)
{
    auto const bytes = patterned_bytes(2'500'000);
    auto const file = serve("chunked.pak", bytes, 1'048'576);
    ASSERT_TRUE(download("chunked.pak", file));

    EXPECT_THAT(ranges("chunked.pak"),
        ElementsAre("bytes=0-1048575", "bytes=1048576-2097151", "bytes=2097152-2499999"));
    EXPECT_EQ(tervak::core::sha256_hex(read_whole_file(target("chunked.pak"))), file.sha256);
    EXPECT_FALSE(std::filesystem::exists(partial("chunked.pak", file)));
    EXPECT_EQ(tracker->completed_bytes(), bytes.size());
    auto const seen = messages();
    EXPECT_EQ(seen.front(), "Возобновление загрузки файла 1/1: Tervak/chunked.pak");
    EXPECT_THAT(seen, ::testing::Contains("Загружен файл 1/1: Tervak/chunked.pak"));
    EXPECT_THAT(seen, ::testing::Contains("Проверка файла 1/1: Tervak/chunked.pak"));
}

// An empty file has no byte that a range could name, so the target must come about without the
// server.
TEST_F(DownloadTest, an_empty_file_is_made_and_verified_without_any_request)
{
    auto const file = serve("empty.ini", "");
    ASSERT_TRUE(download("empty.ini", file));
    EXPECT_TRUE(cdn().requests().empty());
    EXPECT_EQ(std::filesystem::file_size(target("empty.ini")), 0u);
    EXPECT_FALSE(std::filesystem::exists(partial("empty.ini", file)));
}

TEST_F(DownloadTest, an_intact_target_is_reported_checked_without_a_request_and_a_wrong_one_is_replaced)
{
    auto const bytes = patterned_bytes(5000);
    auto const file = serve("a.pak", bytes);
    write_fixture_file(target("a.pak").parent_path(), "a.pak", bytes);
    ASSERT_TRUE(download("a.pak", file));
    EXPECT_TRUE(cdn().requests().empty());
    EXPECT_EQ(messages().back(), "Проверен файл 1/1: Tervak/a.pak");
    EXPECT_EQ(tracker->completed_bytes(), 5000u);

    // The wrong content has the same 5000 bytes of length, so a size check alone would take it for
    // intact; only the digest tells them apart.
    write_fixture_file(target("a.pak").parent_path(), "a.pak", patterned_bytes(5000, 7));
    ASSERT_TRUE(download("a.pak", file));
    EXPECT_EQ(read_whole_file(target("a.pak")), bytes);
    EXPECT_THAT(ranges("a.pak"), ElementsAre("bytes=0-4999"));
}

TEST_F(DownloadTest, what_an_earlier_attempt_left_is_resumed_dropped_or_taken_as_it_is)
{
    auto const bytes = patterned_bytes(10'000);
    auto const file = serve("a.pak", bytes);
    auto const left_behind = partial("a.pak", file);
    // The target goes first, because an intact one would end the next download before the partial
    // file mattered.
    auto const leave = [&](std::string const& content) {
        std::filesystem::remove(target("a.pak"));
        write_fixture_file(left_behind.parent_path(), left_behind.filename().string(), content);
    };

    leave(bytes.substr(0, 1000)); // resumed where it ends
    ASSERT_TRUE(download("a.pak", file));
    leave(bytes + "x"); // longer than the file: dropped, fetched from 0
    ASSERT_TRUE(download("a.pak", file));
    leave(patterned_bytes(10'000, 3)); // complete but wrong: dropped, fetched from 0
    ASSERT_TRUE(download("a.pak", file));
    // One range for each of the three downloads so far, in order: the resumed one asks for the
    // 9000 missing bytes, the two dropped partial files cost a full request each.
    EXPECT_THAT(ranges("a.pak"), ElementsAre("bytes=1000-9999", "bytes=0-9999", "bytes=0-9999"));

    leave(bytes); // complete and right: no request
    ASSERT_TRUE(download("a.pak", file));
    EXPECT_EQ(ranges("a.pak").size(), 3u);
    EXPECT_EQ(read_whole_file(target("a.pak")), bytes);

    // A head that is not the file's: its digest enters the check of the
    // resumed download, which fails it, and the next attempt starts from 0.
    leave(patterned_bytes(1000, 5));
    ASSERT_TRUE(download("a.pak", file));
    EXPECT_THAT(ranges("a.pak"),
        ElementsAre("bytes=1000-9999", "bytes=0-9999", "bytes=0-9999", "bytes=1000-9999", "bytes=0-9999"));
    EXPECT_EQ(read_whole_file(target("a.pak")), bytes);
    auto const lines = diagnostic_lines();
    // Only the wrong head leaves a line. The complete but wrong partial file further up was
    // dropped before anything was fetched and is not reported as a failed attempt.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0],
        ::testing::StartsWith("Game file integrity check failed for Tervak/a.pak (attempt 1): "
                              "Контрольная сумма игрового файла "
            + left_behind.string() + " не совпадает: ожидалось " + file.sha256 + ", получено "));
}

TEST_F(DownloadTest, a_connection_cut_at_one_point_two_megabytes_is_resumed_at_the_partial_length)
{
    auto const bytes = patterned_bytes(3'000'000);
    auto const file = serve("cut.pak", bytes);
    cdn().set_fault("/game/cut.pak", { .times = 1, .cut_after_bytes = 1'200'000 });
    std::optional<std::uintmax_t> partial_at_retry;
    // The hook runs while the retry is being announced, so the size it reads is what the cut
    // connection left on disk, before the second request adds to it.
    emitter->on_emit = [&](RecordingEmitter::Event const& event) {
        if (event.payload["message"].get<std::string>().starts_with("Повторная попытка"))
            partial_at_retry = std::filesystem::file_size(partial("cut.pak", file));
    };
    ASSERT_TRUE(download("cut.pak", file));
    ASSERT_TRUE(partial_at_retry);
    EXPECT_EQ(*partial_at_retry, 1'200'000u);
    // The second range starts at the measured length, which shows that no received byte is fetched
    // twice and none is skipped.
    EXPECT_THAT(ranges("cut.pak"), ElementsAre("bytes=0-2999999", range_from(*partial_at_retry, 2'999'999)));
    EXPECT_EQ(read_whole_file(target("cut.pak")), bytes);
    EXPECT_THAT(messages(), ::testing::Contains("Повторная попытка загрузки файла 1/1: Tervak/cut.pak"));
}

TEST_F(DownloadTest, five_unavailable_answers_are_waited_out_one_two_four_eight_and_sixteen_seconds)
{
    auto const file = serve("a.pak", patterned_bytes(1000));
    cdn().set_fault("/game/a.pak", { .status_sequence = { 503, 503, 503, 503, 503 } });
    std::vector<std::chrono::nanoseconds> retried_at;
    emitter->on_emit = [&](RecordingEmitter::Event const& event) {
        if (event.payload["message"].get<std::string>().starts_with("Повторная попытка"))
            retried_at.push_back(time.since_start());
    };
    ASSERT_TRUE(download("a.pak", file));
    // Each retry is announced before its wait, so the nth time is the sum of the waits before it:
    // 0, 1, 1+2, 1+2+4 and 1+2+4+8 seconds. The last wait of 16 seconds brings the total to 31.
    EXPECT_THAT(retried_at, ElementsAre(0s, 1s, 3s, 7s, 15s));
    EXPECT_EQ(time.since_start(), 31s);
    EXPECT_EQ(ranges("a.pak").size(), 6u);
}

TEST_F(DownloadTest, a_sixth_unavailable_answer_fails_and_a_forbidden_one_fails_at_once)
{
    auto const file = serve("a.pak", patterned_bytes(1000));
    // Six answers are the first request and its five retries; the sixth failure has no retry left.
    cdn().set_fault("/game/a.pak", { .status_sequence = std::vector<int>(6, 503) });
    EXPECT_EQ(
        download("a.pak", file).error(), "Игровой файл недоступен (Tervak/a.pak): 503 Service Unavailable");
    EXPECT_EQ(ranges("a.pak").size(), 6u);

    cdn().set_fault("/game/a.pak", { .status_sequence = { 403 } });
    EXPECT_EQ(download("a.pak", file).error(), "Игровой файл недоступен (Tervak/a.pak): 403 Forbidden");
    // The log still holds the six requests from before, so seven means that the 403 was asked for
    // once and not retried.
    EXPECT_EQ(cdn().requests_for("/game/a.pak").size(), 7u);
}

TEST_F(DownloadTest, failures_of_every_kind_use_up_one_allowance_of_five)
{
    auto const file = serve("a.pak", patterned_bytes(1000));
    // Two 503s, then connections cut before any body byte.
    cdn().set_fault("/game/a.pak", { .status_sequence = { 503, 503 }, .times = 6, .cut_after_bytes = 0 });
    auto const failed = download("a.pak", file);
    ASSERT_FALSE(failed);
    EXPECT_THAT(
        failed.error(), ::testing::StartsWith("Ошибка загрузки Tervak/a.pak: error reading response body: "));
    // Two 503s and four cut connections make six requests. With an allowance for each kind of
    // failure there would have been more.
    EXPECT_EQ(ranges("a.pak").size(), 6u);
}

TEST_F(DownloadTest, every_received_block_renews_the_allowance)
{
    auto const bytes = patterned_bytes(400'000);
    auto const file = serve("a.pak", bytes);
    // Four 503s, then six connections cut after 50,000 bytes each: ten
    // failures, never more than four of them in a row.
    cdn().set_fault(
        "/game/a.pak", { .status_sequence = { 503, 503, 503, 503 }, .times = 10, .cut_after_bytes = 50'000 });
    ASSERT_TRUE(download("a.pak", file));
    EXPECT_EQ(read_whole_file(target("a.pak")), bytes);
    auto const seen = ranges("a.pak");
    ASSERT_EQ(seen.size(), 11u);
    // Request 5 is the first after a cut connection: the four 503s brought nothing, the fifth
    // request (index 4) brought 50,000 bytes.
    EXPECT_EQ(seen[5], "bytes=50000-399999");
    // Six cuts of 50,000 bytes leave 300,000 on disk, and the eleventh request fetches the last
    // 100,000.
    EXPECT_EQ(seen[10], "bytes=300000-399999");
    // Received data also sets the delay back: the four 503s cost 1+2+4+8 seconds, but each of the
    // six cuts costs just the first step of 1 second, 21 seconds in all.
    EXPECT_EQ(time.since_start(), 1s + 2s + 4s + 8s + 6 * 1s);
}

TEST_F(DownloadTest, a_resumed_request_answered_with_the_whole_file_fails_but_a_fresh_one_is_accepted)
{
    auto const bytes = patterned_bytes(10'000);
    auto const file = serve("a.pak", bytes, 4096);
    cdn().set_fault("/game/a.pak", { .ignore_range = true });
    ASSERT_TRUE(download("a.pak", file)); // 200 with all of it to bytes=0-4095
    // The one answer already held all 10,000 bytes, so the chunks after 4095 are not asked for.
    EXPECT_THAT(ranges("a.pak"), ElementsAre("bytes=0-4095"));
    EXPECT_EQ(read_whole_file(target("a.pak")), bytes);

    // The entry of a.pak is downloaded to a second target here, so the partial file is named after
    // b.pak with the digest of a.pak, and the error speaks of a.pak.
    auto const left_behind = partial("b.pak", file);
    write_fixture_file(left_behind.parent_path(), left_behind.filename().string(), bytes.substr(0, 100));
    // A body that starts at byte 0 cannot be appended to the 100 bytes already there, so the
    // download fails and leaves the partial file as it was.
    EXPECT_EQ(download("b.pak", file).error(),
        "Сервер не поддерживает докачку для Tervak/a.pak: ожидается HTTP 206 Partial Content");
    EXPECT_EQ(std::filesystem::file_size(left_behind), 100u);
}

TEST_F(DownloadTest, a_server_sending_wrong_bytes_three_times_fails_the_integrity_check_and_leaves_no_partial)
{
    auto const file = serve("bad.pak", patterned_bytes(20'000));
    cdn().set_fault("/game/bad.pak", { .wrong_bytes_downloads = 3 });
    EXPECT_EQ(download("bad.pak", file).error(),
        "Не удалось проверить файл игры Tervak/bad.pak. Повторите загрузку позже. Код: "
        "CDN_INTEGRITY_MISMATCH");
    // All three ranges start at 0: after a failed check nothing of the download is kept, since it
    // is not known which bytes were wrong.
    EXPECT_THAT(ranges("bad.pak"), ElementsAre("bytes=0-19999", "bytes=0-19999", "bytes=0-19999"));
    auto const lines = diagnostic_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(
        lines[0], ::testing::StartsWith("Game file integrity check failed for Tervak/bad.pak (attempt 1): "));
    EXPECT_THAT(
        lines[1], ::testing::StartsWith("Game file integrity check failed for Tervak/bad.pak (attempt 2): "));
    EXPECT_THAT(
        lines[2], ::testing::StartsWith("Game file integrity check failed permanently for Tervak/bad.pak: "));
    EXPECT_THAT(lines[2], HasSubstr("не совпадает"));
    EXPECT_FALSE(std::filesystem::exists(partial("bad.pak", file)));
    // The target appears only after the check has passed, so three failures leave neither file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(target("bad.pak")));
    // The waits before the second and third download: 1 s and 2 s.
    EXPECT_EQ(time.since_start(), 3s);
}

TEST_F(DownloadTest, two_wrong_downloads_are_followed_by_a_third_that_passes)
{
    auto const bytes = patterned_bytes(20'000);
    auto const file = serve("a.pak", bytes);
    cdn().set_fault("/game/a.pak", { .wrong_bytes_downloads = 2 });
    ASSERT_TRUE(download("a.pak", file));
    EXPECT_EQ(read_whole_file(target("a.pak")), bytes);
    // One line for each failed check; the third download passes and adds none.
    EXPECT_EQ(diagnostic_lines().size(), 2u);
    // The bytes of the failed downloads stay counted; the percent stops at 100.
    EXPECT_EQ(tracker->completed_bytes(), 3 * bytes.size());
    EXPECT_EQ(emitter->payloads().back()["progress"], 100.0);
}

TEST_F(DownloadTest, a_server_sending_too_much_fails_and_the_next_attempt_starts_again_from_zero)
{
    auto const bytes = patterned_bytes(10'000);
    auto const file = serve("a.pak", bytes);
    cdn().set_fault("/game/a.pak", { .times = 1, .extra_bytes = 70'000 });
    EXPECT_EQ(download("a.pak", file).error(), "Сервер вернул слишком много данных для Tervak/a.pak");
    // Some of the surplus reaches the disk before the download fails. That is what makes the next
    // attempt start from zero: a partial file longer than the manifest size is dropped, not
    // resumed.
    EXPECT_GT(std::filesystem::file_size(partial("a.pak", file)), bytes.size());
    ASSERT_TRUE(download("a.pak", file));
    EXPECT_THAT(ranges("a.pak"), ElementsAre("bytes=0-9999", "bytes=0-9999"));
    EXPECT_EQ(read_whole_file(target("a.pak")), bytes);
}

TEST_F(DownloadTest, empty_bodies_are_retried_as_failed_reads_instead_of_asked_again_for_ever)
{
    auto const bytes = patterned_bytes(1000);
    auto const file = serve("a.pak", bytes);
    cdn().set_fault("/game/a.pak", { .times = 2, .empty_body = true });
    ASSERT_TRUE(download("a.pak", file));
    EXPECT_EQ(ranges("a.pak").size(), 3u);
    // Two empty answers cost the waits of 1 and 2 seconds, the same as two cut connections.
    EXPECT_EQ(time.since_start(), 3s);

    // Without a count the fault holds for each request, so the allowance runs out after the first
    // request and five retries.
    cdn().set_fault("/game/b.pak", { .empty_body = true });
    auto const other = serve("b.pak", bytes);
    EXPECT_EQ(download("b.pak", other).error(),
        "Ошибка загрузки Tervak/b.pak: error reading response body: the response ended without any data");
    EXPECT_EQ(ranges("b.pak").size(), 6u);
}

// One connection falls silent in the middle of the body, the other before its headers. The first
// is resumed at 100,000, the second has nothing on disk and starts again from 0.
TEST_F(DownloadTest, a_connection_that_goes_silent_counts_as_a_failed_read_and_is_resumed)
{
    use_real_time();
    // The local variable hides the method of the same name, hence the `this->`.
    auto environment = this->environment();
    // The limit is set to one second so that the two silences, which pass in real time, stay
    // short.
    environment.silence_limit = 1s;
    auto const bytes = patterned_bytes(300'000);
    auto const file = serve("a.pak", bytes);
    auto const other = serve("b.pak", bytes);
    cdn().set_fault("/game/a.pak", { .times = 1, .stall_after_bytes = 100'000 });
    cdn().set_fault("/game/b.pak", { .times = 1, .stall_before_headers = true });
    // Both files report to this one tracker, so its total is the size of the two together.
    auto& shared = tracker_for(2 * file.size);

    for (auto const& [name, entry] : { std::pair { "a.pak", file }, std::pair { "b.pak", other } })
        ASSERT_TRUE(
            download_game_file(*emitter, client(), entry, target(name), { .tracker = &shared }, environment));
    EXPECT_THAT(ranges("a.pak"), ElementsAre("bytes=0-299999", "bytes=100000-299999"));
    EXPECT_THAT(ranges("b.pak"), ElementsAre("bytes=0-299999", "bytes=0-299999"));
    EXPECT_EQ(read_whole_file(target("b.pak")), bytes);
}

TEST_F(DownloadTest, a_digest_that_is_not_sixty_four_hexadecimal_digits_never_names_a_file)
{
    auto file = serve("a.pak", patterned_bytes(100));
    // Each digest breaks one rule: the first has 63 digits, the second has the right length (20 +
    // 44 = 64) but characters that are not hexadecimal. The first 16 characters of a digest go
    // into the name of the partial file, and here they would be a path leading out of the folder.
    for (auto const& digest :
        { file.sha256.substr(1), std::string("../../../../etc/evil") + std::string(44, '0') }) {
        file.sha256 = digest;
        EXPECT_EQ(
            download("a.pak", file).error(), "Некорректный SHA-256 игрового файла в manifest: Tervak/a.pak");
    }
    EXPECT_TRUE(cdn().requests().empty());
    // Not even an empty partial file may be left. The iterator throws if the folder is missing, so
    // the folder itself has to exist by now.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target("a.pak").parent_path()), {}), 0);
}

TEST_F(DownloadTest,
    the_verified_file_replaces_the_old_target_in_one_rename_and_a_failed_rename_keeps_the_old_one)
{
    auto const bytes = patterned_bytes(2000);
    auto const file = serve("a.pak", bytes);
    write_fixture_file(target("a.pak").parent_path(), "a.pak", "old");
    tervak::platform::FaultInjectingFileSystem files;
    // Only the first rename fails; the second download, through the same object, gets its rename.
    files.fail_nth(1, EACCES, tervak::platform::FileOperation::rename);
    auto environment = this->environment();
    environment.files = &files;
    auto& shared = tracker_for(file.size);
    EXPECT_EQ(
        download_game_file(*emitter, client(), file, target("a.pak"), { .tracker = &shared }, environment)
            .error(),
        "Не удалось завершить загрузку игрового файла: Permission denied (os error 13)");
    EXPECT_EQ(read_whole_file(target("a.pak")), "old");
    // The verified bytes stay in the partial file, so a failed rename does not cost the download.
    EXPECT_EQ(read_whole_file(partial("a.pak", file)), bytes);

    ASSERT_TRUE(
        download_game_file(*emitter, client(), file, target("a.pak"), { .tracker = &shared }, environment));
    EXPECT_EQ(read_whole_file(target("a.pak")), bytes);
    // The journal covers both downloads. No file was removed in either, so the old target gave way
    // to the rename itself and there was no moment without a target.
    for (auto const& record : files.journal())
        EXPECT_NE(record.operation, tervak::platform::FileOperation::remove_file) << record.path;
}

// Files of this process may grow to `bytes` while it lives; a write past that
// fails (EFBIG) as a write to a full disk does, instead of ending the process.
class FileSizeLimit {
public:
    // The signal is ignored before the limit is lowered, because SIGXFSZ ends the process by
    // default. With the signal ignored, the write returns EFBIG to its caller.
    explicit FileSizeLimit(rlim_t bytes)
        : m_signal(std::signal(SIGXFSZ, SIG_IGN))
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // Only the soft limit changes. A lowered hard limit could not be raised again by a process
        // without privileges, and the destructor has to put the old value back.
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Undone in reverse order: the limit goes up first, so no write can meet the low limit with
    // the old signal handling back in place.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }
    // A copy would restore the limit and the signal a second time, at the end of its own life.
    FileSizeLimit(FileSizeLimit const&) = delete;
    FileSizeLimit& operator=(FileSizeLimit const&) = delete;

private:
    rlimit m_saved {};
    // What std::signal answered in the constructor, the handling to go back to.
    void (*m_signal)(int);
};

TEST_F(DownloadTest, a_full_disk_fails_the_write_and_keeps_what_was_written)
{
    auto const file = serve("a.pak", patterned_bytes(1000));
    tervak::Result<void> downloaded;
    {
        // The limit holds for the whole process, so the block ends it before the assertions run.
        // The file is served before it begins.
        FileSizeLimit const full(500);
        downloaded = download("a.pak", file);
    }
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error(), "Не удалось записать Tervak/a.pak: File too large (os error 27)");
    // The write goes through up to the limit and fails beyond it, so the first 500 of the 1000
    // bytes remain for a later resume.
    EXPECT_EQ(std::filesystem::file_size(partial("a.pak", file)), 500u);
}

TEST_F(DownloadTest, without_a_tracker_every_block_reports_the_overall_percentage)
{
    auto const bytes = patterned_bytes(1000);
    auto const file = serve("volume.001", bytes);
    ASSERT_TRUE(download_game_file(*emitter, client(), file, target("volume.001"),
        { .index = 2, .count = 3, .base_bytes = 1000, .total_bytes = 4000 }, environment()));
    auto const payloads = emitter->payloads();
    ASSERT_FALSE(payloads.empty());
    EXPECT_EQ(payloads.back()["message"], "Загрузка файла 2/3: Tervak/volume.001");
    // The 1000 bytes of earlier files plus the 1000 of this one, out of 4000, make 50 percent.
    EXPECT_EQ(payloads.back()["progress"], 50.0);
    EXPECT_EQ(payloads.back()["phase"], "downloading");
    // The byte counts come with a tracker; without one only the percentage is reported.
    EXPECT_FALSE(payloads.back().contains("completedBytes"));
}
