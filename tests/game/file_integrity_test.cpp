/*
 * Runs the SHA-256 checks over real files in a temporary folder and pins their results, error
 * texts and progress reports. Reports travel from the hash through a tracker to the recording
 * emitter, whose hook can raise the pause or cancel flag in the middle of a hash. The gate before
 * the next read then meets that flag and waits on the fake clock. Report spacing runs on the same
 * clock, so a test that hashes twice with one context advances it in between to let the second
 * run's first report out.
 */
#include "core/sha256_hex.h"
#include "game/file_integrity.h"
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

// SHA-256 of the three bytes "abc", in the lower case the mismatch texts print; the constant after
// it is the digest of empty input.
constexpr std::string_view abc_digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr std::string_view empty_digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

class FileIntegrityTest : public ::testing::Test {
protected:
    std::filesystem::path write_file(std::string const& name, std::string const& bytes)
    {
        return temporary.write(name, bytes);
    }

    // A progress context of file 1 of 1 over its own tracker.
    FileCheckProgress context_for(std::uint64_t size)
    {
        // The tracker gets the same clock the hash sleeps on, so that four pause sleeps of 50 ms
        // count as 200 ms between reports.
        return { new_progress_tracker(
                     emitter, size, ProgressWorkflow::repair, ProgressActivity::verifying_game_files, time),
            "Tervak/a.pak", 1, 1, size };
    }

    std::vector<std::string> messages() const
    {
        std::vector<std::string> all;
        for (auto const& payload : emitter->payloads())
            all.push_back(payload["message"]);
        return all;
    }

    // The pause and cancel flags live outside the fixture, so one left set by a test would reach
    // the gate of the next hash in this process.
    DownloadFlagsCleared flags;
    FakeTime time;
    std::shared_ptr<RecordingEmitter> emitter = std::make_shared<RecordingEmitter>();
    TemporaryFolder temporary { "tervak-integrity" };
    // Refers into `temporary` and must stay declared after it, as members are initialised in order
    // of declaration.
    std::filesystem::path const& folder = temporary.path();
};

// Bytes step by 7 modulo 256, and each block of 4096 starts one higher than the block before:
// offset 0 holds 0, offset 4096 holds 28672 + 1, which is 1 modulo 256. Swapping two neighbouring
// blocks therefore changes the digest.
std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 4096);
    return bytes;
}

} // namespace

TEST(DigestMatch, case_is_folded_and_nothing_is_trimmed)
{
    std::string const upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    struct Case {
        std::string expected;
        bool matches;
    };
    // Only letter case may differ. The last row keeps the right length and changes just the final
    // digit, d to e, so a comparison of lengths or prefixes would not pass.
    Case const cases[] = {
        { std::string(abc_digest), true },
        { upper, true },
        { std::string(abc_digest) + " ", false },
        { " " + std::string(abc_digest), false },
        { std::string(abc_digest.substr(1)), false },
        { "", false },
        { std::string(abc_digest.substr(0, 63)) + "e", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(digest_matches(c.expected, abc_digest), c.matches) << '"' << c.expected << '"';
}

TEST_F(FileIntegrityTest, the_plain_check_answers_its_own_texts)
{
    auto const abc = write_file("abc", "abc");
    EXPECT_TRUE(verify_file_sha256(abc, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
    // Without an expected digest the check succeeds before it opens anything, so even a missing
    // file passes.
    EXPECT_TRUE(verify_file_sha256(folder / "missing", std::nullopt));
    // The text quotes the expected digest untrimmed, hence the space before the comma.
    EXPECT_EQ(verify_file_sha256(abc, std::string(abc_digest) + " ").error(),
        "Checksum архива не совпадает: ожидалось " + std::string(abc_digest) + " , получено "
            + std::string(abc_digest));
    EXPECT_EQ(verify_file_sha256(folder / "missing", abc_digest).error(),
        "Не удалось открыть архив для проверки: No such file or directory (os error 2)");
    // A folder can be opened for reading on Linux and fails only at the first read, which reaches
    // the read error apart from the open error.
    EXPECT_EQ(verify_file_sha256(folder, abc_digest).error(),
        "Не удалось прочитать архив для checksum: Is a directory (os error 21)");
    // This check wraps the archive check's text in its own prefix with the path, so the word for
    // archive stays inside.
    EXPECT_EQ(verify_game_file_checksum(folder / "missing", abc_digest).error(),
        "Контрольная сумма игрового файла " + (folder / "missing").string()
            + " не совпадает: Не удалось открыть архив для проверки: No such file or directory (os error 2)");
}

TEST_F(FileIntegrityTest, the_game_file_check_answers_its_own_texts)
{
    auto const abc = write_file("abc", "abc");
    EXPECT_TRUE(hash_game_file_blocking(abc, abc_digest, nullptr, time));
    // Only a mismatch names the file; the open and read errors below come back without the path. A
    // null context hashes without reports.
    EXPECT_EQ(hash_game_file_blocking(abc, empty_digest, nullptr, time).error(),
        "Контрольная сумма игрового файла " + abc.string() + " не совпадает: ожидалось "
            + std::string(empty_digest) + ", получено " + std::string(abc_digest));
    EXPECT_EQ(hash_game_file_blocking(folder / "missing", abc_digest, nullptr, time).error(),
        "Не удалось открыть игровой файл для проверки: No such file or directory (os error 2)");
    EXPECT_EQ(hash_game_file_blocking(folder, abc_digest, nullptr, time).error(),
        "Не удалось прочитать игровой файл для checksum: Is a directory (os error 21)");
}

TEST_F(FileIntegrityTest, an_empty_file_gets_exactly_one_forced_report_of_zero_bytes)
{
    auto const context = context_for(0);
    // The first read already finds the end, so no report follows a read and the closing one is all
    // that is sent.
    EXPECT_TRUE(hash_game_file_blocking(write_file("empty", ""), empty_digest, &context, time));
    EXPECT_EQ(messages(), std::vector<std::string> { "Проверка файла 1/1: Tervak/a.pak (0 МБ / 0 МБ)" });
}

TEST_F(FileIntegrityTest, a_file_of_exactly_one_mebibyte_takes_two_reads_with_the_gate_before_each)
{
    auto const path = write_file("one", pattern(1 << 20));
    auto const digest = tervak::core::sha256_hex(pattern(1 << 20));
    // A full first read does not show that the file has ended; it takes a second read, returning
    // nothing, to find out.
    auto const context = context_for(1 << 20);
    ASSERT_TRUE(hash_game_file_blocking(path, digest, &context, time));
    // The report after the first read, then the forced one at the end.
    EXPECT_EQ(messages(), std::vector<std::string>(2, "Проверка файла 1/1: Tervak/a.pak (1 МБ / 1 МБ)"));

    // A pause after the first read is met by the gate of the second read, which finds the end.
    time.advance(1s);
    // The clock has moved on, so the report after the first read is sent and raises the pause.
    // Were it held back, nothing would pause the hash before its end.
    emitter->on_emit = [](auto const&) { DOWNLOAD_PAUSED.store(true); };
    time.on_sleep = [](std::size_t) { DOWNLOAD_CANCELLED.store(true); };
    EXPECT_EQ(hash_game_file_blocking(path, digest, &context, time).error(), DOWNLOAD_CANCELLED_TEXT);
    // Two reports from the first run and one from this; the cancel leaves no room for the forced
    // one.
    EXPECT_EQ(emitter->events().size(), 3u);
    EXPECT_EQ(time.sleeps(), std::vector<std::chrono::nanoseconds> { 50ms });
}

TEST_F(FileIntegrityTest, a_pause_halts_hashing_between_reads_and_it_resumes_at_the_same_offset)
{
    auto const bytes = pattern(3 << 20);
    auto const path = write_file("three", bytes);
    auto const context = context_for(bytes.size());
    emitter->on_emit = [](auto const& event) {
        if (event.payload["message"] == "Проверка файла 1/1: Tervak/a.pak (1 МБ / 3 МБ)")
            DOWNLOAD_PAUSED.store(true);
    };
    // The hook gets the number of sleeps so far; lifting the pause at the fourth makes the wait
    // exactly 4 x 50 ms.
    time.on_sleep = [](std::size_t sleeps) {
        if (sleeps == 4)
            DOWNLOAD_PAUSED.store(false);
    };
    // The digest matches only if the pause neither dropped nor repeated bytes.
    EXPECT_TRUE(hash_game_file_blocking(path, tervak::core::sha256_hex(bytes), &context, time));
    EXPECT_EQ(time.sleeps(), std::vector<std::chrono::nanoseconds>(4, 50ms));
    // 200 ms after the first report the next unforced ones are still too soon.
    EXPECT_EQ(messages(),
        (std::vector<std::string> { "Проверка файла 1/1: Tervak/a.pak (1 МБ / 3 МБ)",
            "Проверка файла 1/1: Tervak/a.pak (3 МБ / 3 МБ)" }));
}

TEST_F(FileIntegrityTest, a_cancel_while_paused_or_between_reads_ends_the_hash_with_the_cancel_text)
{
    auto const bytes = pattern(3 << 20);
    auto const path = write_file("three", bytes);
    auto const context = context_for(bytes.size());

    emitter->on_emit = [](auto const&) { DOWNLOAD_PAUSED.store(true); };
    time.on_sleep = [](std::size_t sleeps) {
        if (sleeps == 2)
            DOWNLOAD_CANCELLED.store(true);
    };
    EXPECT_EQ(hash_game_file_blocking(path, tervak::core::sha256_hex(bytes), &context, time).error(),
        DOWNLOAD_CANCELLED_TEXT);
    EXPECT_EQ(time.sleeps().size(), 2u); // no sleep after the poll that saw the cancel

    DownloadFlagsCleared::clear();
    // Lets the second run's first report through the spacing rule; that report is what raises the
    // cancel flag.
    time.advance(1s);
    emitter->on_emit = [](auto const&) { DOWNLOAD_CANCELLED.store(true); };
    EXPECT_EQ(hash_game_file_blocking(path, tervak::core::sha256_hex(bytes), &context, time).error(),
        DOWNLOAD_CANCELLED_TEXT);
    // Still the two sleeps of the first run: a cancel without a pause is seen by the gate without
    // waiting.
    EXPECT_EQ(time.sleeps().size(), 2u);
    EXPECT_EQ(emitter->events().size(), 2u); // one report each, none after the cancel
}

TEST_F(FileIntegrityTest, a_failed_report_ends_the_hash_with_its_text)
{
    auto const context = context_for(3);
    // The digest is right, so the error can come only from the report that could not be sent.
    emitter->failure_text = "closed";
    EXPECT_EQ(hash_game_file_blocking(write_file("abc", "abc"), abc_digest, &context, time).error(),
        "Не удалось отправить прогресс: closed");
}
