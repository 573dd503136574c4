/*
 * Computes SHA-256 digests of files in fixed-size reads and compares them with expected texts. One
 * read loop serves both whole-file checks: callbacks give the game file check its pause gate and
 * progress, while the archive check passes empty ones. The prefix reader has its own loop, as it
 * stops at a byte count and leaves the digest unfinished, so that the caller can go on feeding it.
 */
#include "game/file_integrity.h"

#include "base/ascii_case.h"
#include "game/pause_gate.h"
#include "game/sha256_stream.h"
#include "platform/readable_file.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace tervak::game {

namespace {

constexpr std::size_t plain_check_block = 64 * 1024;
constexpr std::size_t game_file_block = 1024 * 1024;

// Feeds the whole file to `digest`, one buffer at a time: `before_read` runs
// before every read (the last one, which finds the end, included) and
// `after_block` after every block with the bytes hashed so far.
template<class BeforeRead, class AfterBlock>
Result<std::string> digest_of_file(platform::ReadableFile& file, std::span<std::byte> buffer,
    std::string_view read_failure, BeforeRead before_read, AfterBlock after_block)
{
    auto digest = TRY_WITH_PREFIX(std::string(read_failure), Sha256Stream::create());
    std::uint64_t hashed = 0;
    for (;;) {
        // A failure here passes on without the read prefix, so the cancel text reaches the caller
        // unchanged.
        TRY(before_read());
        auto const got = TRY_WITH_PREFIX(std::string(read_failure), file.read(buffer));
        // An empty file ends here at once: after_block never runs and the digest is that of no
        // bytes.
        if (got == 0)
            break;
        digest.update(buffer.first(got));
        hashed += got;
        TRY(after_block(hashed));
    }
    return digest.finish_hex();
}

std::unique_ptr<std::byte[]> block_buffer(std::size_t size)
{
    // The bytes start uninitialised, which saves clearing up to 1 MiB, so only the part a read has
    // filled may be hashed. The allocation can throw std::bad_alloc.
    return std::make_unique_for_overwrite<std::byte[]>(size);
}

} // namespace

bool digest_matches(std::string_view expected, std::string_view computed)
{
    return base::equal_ignoring_ascii_case(expected, computed);
}

Result<void> verify_file_sha256(std::filesystem::path const& path, std::optional<std::string_view> expected)
{
    if (!expected)
        return {};
    auto file
        = TRY_WITH_PREFIX("Не удалось открыть архив для проверки: ", platform::ReadableFile::open(path));
    auto const buffer = block_buffer(plain_check_block);
    auto const computed = TRY(digest_of_file(
        file, { buffer.get(), plain_check_block }, "Не удалось прочитать архив для checksum: ",
        []() -> Result<void> { return {}; }, [](std::uint64_t) -> Result<void> { return {}; }));
    if (!digest_matches(*expected, computed))
        return failure(
            "Checksum архива не совпадает: ожидалось " + std::string(*expected) + ", получено " + computed);
    return {};
}

Result<void> verify_game_file_checksum(std::filesystem::path const& path, std::string_view expected)
{
    // The view converts to an optional that holds a value, so the comparison is not skipped here,
    // even for an empty expected text.
    TRY_WITH_PREFIX("Контрольная сумма игрового файла " + path.string() + " не совпадает: ",
        verify_file_sha256(path, expected));
    return {};
}

Result<void> hash_game_file_blocking(std::filesystem::path const& path, std::string_view expected,
    FileCheckProgress const* progress, Sleeper& sleeper, std::stop_token const& abandon,
    platform::FileSystem& files)
{
    auto file
        = TRY_WITH_PREFIX("Не удалось открыть игровой файл для проверки: ", files.open_for_reading(path));
    auto const buffer = block_buffer(game_file_block);
    std::uint64_t hashed_total = 0;
    auto const computed = TRY(digest_of_file(
        file, { buffer.get(), game_file_block }, "Не удалось прочитать игровой файл для checksum: ",
        [&] { return wait_while_paused(sleeper, abandon); },
        [&](std::uint64_t hashed) -> Result<void> {
            // Kept outside the loop because digest_of_file returns just the hex text; it stays 0
            // for an empty file.
            hashed_total = hashed;
            if (!progress)
                return {};
            return report_hash_progress(*progress, hashed, ReportMode::throttled);
        }));
    // Throttling may have held back the last block's report. This one comes before the comparison,
    // so a file that does not match is also reported as fully read.
    if (progress)
        TRY(report_hash_progress(*progress, hashed_total, ReportMode::forced));
    return check_game_file_digest(path, expected, computed);
}

Result<void> check_game_file_digest(
    std::filesystem::path const& path, std::string_view expected, std::string_view computed)
{
    if (!digest_matches(expected, computed))
        return failure("Контрольная сумма игрового файла " + path.string() + " не совпадает: ожидалось "
            + std::string(expected) + ", получено " + std::string(computed));
    return {};
}

Result<void> hash_file_prefix(Sha256Stream& digest, std::filesystem::path const& path, std::uint64_t length,
    Sleeper& sleeper, std::stop_token const& abandon)
{
    constexpr auto read_failure = "Не удалось прочитать игровой файл для checksum: ";
    auto file = TRY_WITH_PREFIX(
        "Не удалось открыть игровой файл для проверки: ", platform::ReadableFile::open(path));
    auto const buffer = block_buffer(game_file_block);
    // A length of 0 reads nothing, though the file must still have opened.
    for (std::uint64_t left = length; left > 0;) {
        TRY(wait_while_paused(sleeper, abandon));
        // Capped at what is left, or bytes past the prefix would enter the digest: with full
        // reads, a length of 2.5 MiB is taken as 1 MiB, 1 MiB and 0.5 MiB.
        std::span<std::byte> const room { buffer.get(),
            static_cast<std::size_t>(std::min<std::uint64_t>(left, game_file_block)) };
        auto const got = TRY_WITH_PREFIX(read_failure, file.read(room));
        // At the end of the file left would stop shrinking and the loop would never finish. The
        // digest has by then taken in the shorter content, so after this failure it does not stand
        // for the prefix.
        if (got == 0)
            return failure(
                std::string(read_failure) + "the file ended before its " + std::to_string(length) + " bytes");
        digest.update(room.first(got));
        left -= got;
    }
    return {};
}

} // namespace tervak::game
