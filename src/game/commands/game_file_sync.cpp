/*
 * Moves a game folder to a target manifest through a staging folder that is filled, hashed again
 * and then committed. sync_game_files settles a leftover transaction, reads the installed manifest
 * and passes control to patch_and_sync_game_files, where each step starts only after the one
 * before it succeeded. After a cancel it returns without waiting while a detached thread runs
 * remove_cancelled_download. DOWNLOAD_CLEANUP_RUNNING spans that removal: it is set before the
 * thread starts and cleared when the removal ends.
 */
#include "game/commands/game_file_sync.h"

#include "game/download_flags.h"
#include "game/file_job_runner.h"
#include "game/installed_game_manifest.h"
#include "game/manifest_file_check.h"
#include "game/patched_file_check.h"
#include "game/path_removal.h"
#include "game/pause_gate.h"
#include "game/update_staging.h"
#include "game/update_transaction.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

namespace tervak::game {
namespace {

Result<void> emit_final_check_event(ProgressTracker const& tracker, std::string message)
{
    return emit_progress(tracker.emitter(), tracker.snapshot("checking_files", std::move(message)));
}

Result<void> emit_finalize_event(EventEmitter& window, ProgressWorkflow workflow, double progress,
    std::string message, bool indeterminate)
{
    return emit_progress(window,
        ProgressPayload { .phase = "checking_files",
            .progress = progress,
            .message = std::move(message),
            .workflow = workflow,
            .stage = ProgressStage::finalize,
            .activity = ProgressActivity::finalizing,
            .indeterminate = indeterminate });
}

std::uint64_t total_size(std::vector<GameManifestFile> const& files)
{
    // The sum saturates instead of wrapping: at UINT64_MAX - 5, a file of 10 bytes gives
    // UINT64_MAX, not 4, and later files leave it there.
    std::uint64_t total = 0;
    for (auto const& file : files)
        total = file.size > UINT64_MAX - total ? UINT64_MAX : total + file.size;
    return total;
}

// One job per file in manifest order, each built as a place frees up.
NextFileJob final_check_jobs(std::vector<GameManifestFile> const& files, std::filesystem::path const& staging_dir,
    ProgressTracker const& tracker)
{
    // The position is shared so that copies of the returned function continue one count. It is a
    // plain integer, so calls must come one at a time, and files is captured by reference, so the
    // vector must outlive the function.
    auto next = std::make_shared<std::size_t>(0);
    return [&files, staging_dir, tracker, next]() -> std::optional<FileJobStep> {
        if (*next >= files.size())
            return std::nullopt;
        auto const position = (*next)++;
        auto const& file = files[position];
        PatchedFileJob job { .folder = staging_dir,
            .path = file.path,
            .size = file.size,
            .sha256 = file.sha256,
            .position = position,
            .count = files.size(),
            .tracker = clone_progress_tracker(tracker) };
        return [job = std::move(job)](std::stop_token const& abandon) {
            return check_patched_file(job, system_sleeper(), abandon);
        };
    };
}

// The commit takes the staging and backup folders away; the target's folder
// and the update area go too once nothing else is left in them, so a
// finished install leaves no trace beside the game.
void remove_emptied_update_folders(std::filesystem::path const& staging_dir)
{
    std::error_code ignored;
    auto const target_folder = staging_dir.parent_path();
    // Removing a folder that still has entries fails, and the error goes into ignored, so a folder
    // in use stays. The inner folder goes first because the outer one cannot be empty before that.
    std::filesystem::remove(target_folder, ignored);
    std::filesystem::remove(target_folder.parent_path(), ignored);
}

} // namespace

Result<void> verify_staged_files(std::shared_ptr<EventEmitter> window, std::vector<GameManifestFile> const& files,
    std::filesystem::path const& staging_dir, ProgressWorkflow workflow)
{
    // This pass has a tracker of its own, so its total is the size of the whole target.
    auto const tracker
        = new_progress_tracker(std::move(window), total_size(files), workflow, ProgressActivity::verifying_game_files);
    TRY(emit_final_check_event(tracker, "Итоговая проверка файлов игры"));
    TRY(run_file_jobs(final_check_jobs(files, staging_dir, tracker), 3));
    TRY(wait_while_paused());
    return emit_final_check_event(tracker, "Проверка файлов игры завершена");
}

Result<void> patch_and_sync_game_files(GameCommandContext const& context, std::filesystem::path const& game_dir,
    std::filesystem::path const& staging_dir, std::optional<GameManifest> installed, GameManifest const& target,
    std::optional<PatchRoute> const& route, ProgressWorkflow workflow, InstalledFileReuse reuse,
    SyncInstalledManifest trust)
{
    // The package steps of the patch route plug in here; without them no
    // path is planned and every file goes through the whole-file check.
    (void)route;
    std::set<std::string> const planned_paths;
    // Without trust the first check gets no manifest that could vouch for a file, so an installed
    // file has to prove itself by its digest. The commit below still receives the real installed
    // manifest.
    auto const vouched = trust == SyncInstalledManifest::trusted ? installed : std::optional<GameManifest> {};
    TRY(check_manifest_files(game_dir, staging_dir, vouched, context.window, context.goals, target, planned_paths,
        workflow, reuse, context.file_check));
    TRY(verify_staged_files(context.window, target.files, staging_dir, workflow));
    TRY(wait_while_paused());
    // The commit is given no emitter, so the page shows an indeterminate bar until it returns.
    TRY(emit_finalize_event(*context.window, workflow, 0, "Завершение файловой операции", true));
    TRY(commit_staged_update(target, installed, game_dir, staging_dir));
    remove_emptied_update_folders(staging_dir);
    return emit_finalize_event(*context.window, workflow, 100, "Файлы игры готовы", false);
}

Result<void> sync_game_files(GameCommandContext const& context, GameManifest const& target,
    std::filesystem::path const& game_dir, std::optional<PatchRoute> const& route, ProgressWorkflow workflow,
    InstalledFileReuse reuse, SyncInstalledManifest trust)
{
    // Recovery comes before the read, so that the manifest describes a settled game folder and not
    // one halfway through a swap.
    TRY(recover_update_transaction());
    auto installed = TRY(read_installed_game_manifest());
    auto const staging_dir = prepare_update_staging(game_dir, target);
    auto synced
        = patch_and_sync_game_files(context, game_dir, staging_dir, std::move(installed), target, route, workflow, reuse, trust);
    // The result is kept instead of passed to TRY so that a cancel can start the cleanup. Other
    // failures start no removal here.
    if (!synced && synced.error() == DOWNLOAD_CANCELLED_TEXT) {
        // Set before the thread exists, so a caller that sees the cancel text also finds the flag
        // set. The thread copies the path because this function's locals are gone once it returns.
        DOWNLOAD_CLEANUP_RUNNING.exchange(true);
        // The run's own file system outlives the thread: the system's is
        // process-wide, and a caller that hands in another waits for the flag.
        std::thread([staging_dir, files = context.file_check.download.files] {
            remove_cancelled_download(staging_dir, *files);
        }).detach();
    }
    return synced;
}

namespace {

Result<void> remove_update_area(std::filesystem::path const& staging_dir, platform::FileSystem& files)
{
    auto const target = TRY(update_area_of_staging(staging_dir));
    // Failed attempts 1 and 2 are followed by waits of 250 and 500 ms, 750 ms at most in total; a
    // third failure returns its error without another wait.
    for (int attempt = 1;; ++attempt) {
        auto removed = remove_path(target, files);
        if (removed)
            return {};
        if (attempt == 3)
            return failure("Не удалось удалить незавершённую загрузку " + target.string() + ": " + removed.error());
        std::this_thread::sleep_for(std::chrono::milliseconds(250 * attempt));
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(target, error)) && !error)
            return {};
    }
}

} // namespace

void remove_cancelled_download(std::filesystem::path const& staging_dir, platform::FileSystem& files)
{
    // The result is held rather than returned early, so that a failed removal still reaches the
    // line that clears the flag.
    auto const removed = remove_update_area(staging_dir, files);
    if (!removed)
        std::cerr << "Failed to remove cancelled game download: " << removed.error() << '\n';
    // Clearing this sooner would let whoever waits for the flag go on while files are still being
    // deleted.
    DOWNLOAD_CLEANUP_RUNNING.exchange(false);
}

} // namespace tervak::game
