#pragma once

#include "base/result.h"
#include "game/progress_tracker.h"
#include "game/sha256_stream.h"
#include "game/wait_timing.h"
#include "platform/file_system.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string_view>

// Every file the launcher takes from the network or keeps for later is
// trusted only once its SHA-256 equals the digest published for it.
namespace tervak::game {

// Whether a computed digest text matches an expected one taken unchanged from
// a manifest, index or catalogue: the same length and equal byte for byte
// after ASCII letters are folded to one case. Nothing is trimmed, so an
// upper-case digest matches and one with a blank around it never does.
bool digest_matches(std::string_view expected, std::string_view computed);

// Checks a file (the patch tool, the updater, an installer, an unpacked patch)
// in 64 KiB reads. Without an expected digest it succeeds without opening the
// file. Fails with "Не удалось открыть архив для проверки: <error>",
// "Не удалось прочитать архив для checksum: <error>" or
// "Checksum архива не совпадает: ожидалось <expected>, получено <computed>".
Result<void> verify_file_sha256(std::filesystem::path const& path, std::optional<std::string_view> expected);

// verify_file_sha256 naming the game file: every failure becomes
// "Контрольная сумма игрового файла <path> не совпадает: " and its text.
Result<void> verify_game_file_checksum(std::filesystem::path const& path, std::string_view expected);

// Checks one game file during an install, update or repair, in 1 MiB reads on
// the calling thread, passing the pause gate before every read (a paused
// check keeps the file open and resumes where it stopped). With a progress
// context it reports the file after every read (throttled) and once, forced,
// at the end. Fails with DOWNLOAD_CANCELLED_TEXT unchanged,
// "Не удалось открыть игровой файл для проверки: <error>",
// "Не удалось прочитать игровой файл для checksum: <error>",
// "Контрольная сумма игрового файла <path> не совпадает: ожидалось <expected>,
// получено <computed>", or the report's failure. Changes no file. An
// `abandon` request ends it at the gate like a cancel. The file is opened
// through `files`: a run's walked view reads the very file it would link.
Result<void> hash_game_file_blocking(std::filesystem::path const& path, std::string_view expected,
    FileCheckProgress const* progress, Sleeper& sleeper = system_sleeper(),
    std::stop_token const& abandon = {}, platform::FileSystem& files = platform::system_file_system());

// The comparison that ends hash_game_file_blocking, for a digest computed
// elsewhere (as a download writes its file): fails with
// "Контрольная сумма игрового файла <path> не совпадает: ожидалось <expected>,
// получено <computed>".
Result<void> check_game_file_digest(
    std::filesystem::path const& path, std::string_view expected, std::string_view computed);

// Feeds the first `length` bytes of a file to `digest` in 1 MiB reads, passing
// the pause gate before each one (the start of a resumed download). Fails with
// DOWNLOAD_CANCELLED_TEXT unchanged, "Не удалось открыть игровой файл для
// проверки: <error>" or "Не удалось прочитать игровой файл для checksum:
// <error>" (a file shorter than `length` included).
Result<void> hash_file_prefix(Sha256Stream& digest, std::filesystem::path const& path, std::uint64_t length,
    Sleeper& sleeper = system_sleeper(), std::stop_token const& abandon = {});

} // namespace tervak::game
