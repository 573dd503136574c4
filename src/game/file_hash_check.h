#pragma once

#include "base/result.h"
#include "game/progress_tracker.h"
#include "game/wait_timing.h"
#include "platform/file_system.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tervak::game {

// The progress context of a hash check when the work has a tracker: a clone
// of it, the manifest path and the file's position and size.
std::optional<FileCheckProgress> file_check_progress(ProgressTracker const* tracker, std::string_view path,
    std::uint64_t index, std::uint64_t count, std::uint64_t size);

// Checks one game file against its expected digest with hash_game_file_blocking
// on the calling thread: the file jobs run on threads of their own, so a job's
// thread is the blocking worker. Fails with that function's texts
// (DOWNLOAD_CANCELLED_TEXT unchanged, also when the timing's abandonment is
// requested), or with "Не удалось запустить проверку игрового файла: " and the
// reason when the check itself breaks down (it ran out of memory).
Result<void> spawn_file_hash_check(std::optional<FileCheckProgress> const& progress,
    std::filesystem::path const& path, std::string_view expected, Timing const& timing = {},
    platform::FileSystem& files = platform::system_file_system());

} // namespace tervak::game
