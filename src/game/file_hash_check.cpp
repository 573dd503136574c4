#include "game/file_hash_check.h"

#include "game/file_integrity.h"

#include <exception>
#include <string>

namespace tervak::game {

std::optional<FileCheckProgress> file_check_progress(ProgressTracker const* tracker, std::string_view path,
    std::uint64_t index, std::uint64_t count, std::uint64_t size)
{
    if (!tracker)
        return std::nullopt;
    return FileCheckProgress { clone_progress_tracker(*tracker), std::string(path), index, count, size };
}

Result<void> spawn_file_hash_check(std::optional<FileCheckProgress> const& progress,
    std::filesystem::path const& path, std::string_view expected, Timing const& timing,
    platform::FileSystem& files)
{
    // Only an allocation can throw here (the read buffer, the texts); it must
    // not escape into the thread that runs the job.
    try {
        return hash_game_file_blocking(
            path, expected, progress ? &*progress : nullptr, *timing.sleeper, timing.abandon, files);
    } catch (std::exception const& error) {
        return failure(std::string("Не удалось запустить проверку игрового файла: ") + error.what());
    }
}

} // namespace tervak::game
