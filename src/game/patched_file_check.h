#pragma once

#include "base/result.h"
#include "game/progress_tracker.h"
#include "game/wait_timing.h"
#include "platform/file_system.h"

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>

namespace tervak::game {

// One rebuilt file of the patch route to prove before the route goes on.
struct PatchedFileJob {
    // The staging folder the file was rebuilt in; the manifest path is
    // resolved against it when the job runs.
    std::filesystem::path folder;
    std::string path; // the target manifest's `path`, shown in messages
    std::uint64_t size = 0;
    std::string sha256; // the target manifest's digest
    std::uint64_t position = 0; // from 0
    std::uint64_t count = 0;
    ProgressTracker tracker; // a clone of the route's tracker
    // The run's file system: its walked view reads the file that the commit
    // will move, never one behind a link put into the staging folder.
    platform::FileSystem* files = &platform::system_file_system();
};

// The proof of check_patched_file without its report: the file exists as a
// regular file in the folder and carries the digest. Fails with its texts
// but the report's.
Result<void> prove_patched_file(
    PatchedFileJob const& job, Sleeper& sleeper = system_sleeper(), std::stop_token const& abandon = {});

// Counts the proved file's size, less what its work already counted, and
// reports "Проверен файл <i>/<n>: <path>". Fails with the report's text.
Result<void> report_patched_file_proved(PatchedFileJob const& job, std::uint64_t counted_already = 0);

// Proves that the rebuilt file exists and carries the target digest, then
// counts its size and reports "Проверен файл <i>/<n>: <path>". Never
// downloads: a missing or wrong file is the job's failure and the patch route
// decides what follows. Fails with DOWNLOAD_CANCELLED_TEXT (paused and
// cancelled before the start, cancelled while hashing, or the job given up
// through `abandon`), "Некорректный путь файла в manifest: <path>",
// "После обновления отсутствует файл: <path>", the texts of
// hash_game_file_blocking, or the report's failure.
Result<void> check_patched_file(
    PatchedFileJob const& job, Sleeper& sleeper = system_sleeper(), std::stop_token const& abandon = {});

} // namespace tervak::game
