#include "game/patched_file_check.h"

#include "game/file_integrity.h"
#include "game/manifest_file_path.h"
#include "game/pause_gate.h"

namespace tervak::game {

Result<void> check_patched_file(PatchedFileJob const& job, Sleeper& sleeper, std::stop_token const& abandon)
{
    TRY(wait_while_paused(sleeper, abandon));
    auto const file = TRY(resolve_manifest_file_path(job.folder, job.path));
    // A link counts as absent: the commit would move the link, not a file.
    auto const status = job.files->status(file, platform::LinkHandling::no_follow);
    if (!status || status->type != platform::FileType::regular)
        return failure("После обновления отсутствует файл: " + job.path);

    auto const index = std::to_string(job.position + 1);
    auto const count = std::to_string(job.count);
    FileCheckProgress const progress { clone_progress_tracker(job.tracker), job.path, job.position + 1,
        job.count, job.size };
    TRY(hash_game_file_blocking(file, job.sha256, &progress, sleeper, abandon, *job.files));
    return report_checking_progress(
        job.tracker, job.size, "Проверен файл " + index + "/" + count + ": " + job.path);
}

} // namespace tervak::game
