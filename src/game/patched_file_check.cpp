/*
 * Handles a rebuilt file in two steps that share one job: the proof passes the pause gate,
 * resolves the path, requires a regular file and hashes it; the report then adds bytes to the
 * tracker. The report examines nothing itself, so it must follow a successful proof.
 */
#include "game/patched_file_check.h"

#include "game/file_integrity.h"
#include "game/manifest_file_path.h"
#include "game/pause_gate.h"

#include <algorithm>

namespace tervak::game {

Result<void> prove_patched_file(PatchedFileJob const& job, Sleeper& sleeper, std::stop_token const& abandon)
{
    TRY(wait_while_paused(sleeper, abandon));
    auto const file = TRY(resolve_manifest_file_path(job.folder, job.path));
    // A link counts as absent: the commit would move the link, not a file.
    auto const status = job.files->status(file, platform::LinkHandling::no_follow);
    if (!status || status->type != platform::FileType::regular)
        return failure("После обновления отсутствует файл: " + job.path);

    FileCheckProgress const progress { clone_progress_tracker(job.tracker), job.path, job.position + 1,
        job.count, job.size };
    return hash_game_file_blocking(file, job.sha256, &progress, sleeper, abandon, *job.files);
}

Result<void> report_patched_file_proved(PatchedFileJob const& job, std::uint64_t counted_already)
{
    // The clamp keeps the unsigned subtraction from wrapping: a size of 100 with 30 already
    // counted adds 70, with 120 counted it adds 0.
    return report_checking_progress(job.tracker, job.size - std::min(job.size, counted_already),
        "Проверен файл " + std::to_string(job.position + 1) + "/" + std::to_string(job.count) + ": "
            + job.path);
}

Result<void> check_patched_file(PatchedFileJob const& job, Sleeper& sleeper, std::stop_token const& abandon)
{
    TRY(prove_patched_file(job, sleeper, abandon));
    return report_patched_file_proved(job);
}

} // namespace tervak::game
