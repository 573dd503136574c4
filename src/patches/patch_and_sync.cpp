#include "patches/patch_and_sync.h"

#include "game/download_flags.h"
#include "game/manifest_file_check.h"
#include "game/manifest_file_path.h"
#include "game/path_removal.h"
#include "game/pause_gate.h"
#include "game/repaired_roots.h"
#include "game/update_transaction.h"
#include "patches/patch_package.h"
#include "patches/staged_files_check.h"

#include <set>
#include <string>

namespace tervak::patches {
namespace {

using game::ProgressWorkflow;

// Whether a finalize event shows how far the work is or only that it goes on.
enum class FinalizeProgress { determinate, indeterminate };

Result<void> emit_finalize_event(core::EventEmitter& window, ProgressWorkflow workflow, double progress,
    std::string message, FinalizeProgress shown)
{
    return game::emit_progress(window,
        game::ProgressPayload { .phase = "checking_files",
            .progress = progress,
            .message = std::move(message),
            .workflow = workflow,
            .stage = game::ProgressStage::finalize,
            .activity = game::ProgressActivity::finalizing,
            .indeterminate = shown == FinalizeProgress::indeterminate });
}

// The commit takes the staging and backup folders away; the target's folder
// and the update area go too once nothing else is left in them, so a
// finished install leaves no trace beside the game.
void remove_emptied_update_folders(std::filesystem::path const& staging_dir, platform::FileSystem& files)
{
    auto const target_folder = staging_dir.parent_path();
    (void)files.remove_folder(target_folder);
    (void)files.remove_folder(target_folder.parent_path());
}

PatchPackageEnvironment package_environment(FileSyncServices const& services)
{
    return PatchPackageEnvironment { .downloads = services.checks.environment, .vcdiff = services.vcdiff };
}

// The package of the route, or none when the run goes on as the full route.
Result<std::optional<PatchPackage>> download_route_package(
    game::FileSyncRun const& run, PatchRoute const& route, FileSyncServices const& services)
{
    auto package = download_patch_package(
        services.checks.window, route, run.staging_dir, run.workflow, package_environment(services));
    if (package)
        return std::optional(*std::move(package));
    if (package.error() == game::DOWNLOAD_CANCELLED_TEXT)
        return std::unexpected(package.error());
    *services.checks.environment.download.diagnostics
        << "Patch package fallback to full download: " << package.error() << '\n';
    return std::optional<PatchPackage> {};
}

// Downloads whole every planned file whose patch did not succeed, after
// taking away whatever its patch left in the staging folder.
Result<void> download_failed_files(
    game::FileSyncRun const& run, std::set<std::string> const& failed, FileSyncServices const& services)
{
    auto& files = *services.checks.environment.download.files;
    for (auto const& path : failed) {
        auto const staged = TRY(game::resolve_manifest_file_path(run.staging_dir, path));
        TRY(game::remove_path(staged, files));
        (void)game::remove_path(partial_patch_output_path(staged), files);
    }
    std::set<std::string> kept;
    for (auto const& file : run.target.files)
        if (!failed.contains(file.path))
            kept.insert(file.path);
    return game::check_manifest_files(game::whole_file_run(run), services.checks, kept);
}

// Stages every file of the target: the patch steps around the first check.
Result<void> stage_target_files(
    game::FileSyncRun const& run, std::optional<PatchRoute> const& route, FileSyncServices const& services)
{
    std::optional<PatchPackage> package;
    if (route)
        package = TRY(download_route_package(run, *route, services));
    std::set<std::string> planned;
    if (package)
        for (auto const& entry : route->entries)
            planned.insert(entry.path);
    TRY(game::check_manifest_files(run, services.checks, planned));
    if (!package)
        return {};
    auto const patched = TRY(apply_patch_package(services.checks.window, *route, *std::move(package),
        run.game_dir, run.staging_dir, run.workflow, package_environment(services)));
    std::set<std::string> failed;
    for (auto const& path : planned)
        if (!patched.contains(path))
            failed.insert(path);
    if (failed.empty())
        return {};
    return download_failed_files(run, failed, services);
}

// The same services with every file operation going through `tree`.
FileSyncServices walked_services(FileSyncServices const& services, platform::FileSystem& tree)
{
    auto walked = services;
    walked.checks.environment.download.files = &tree;
    walked.vcdiff.files = &tree;
    return walked;
}

// A repair: every present file that the installed manifest lists at its size
// is read where it lies, and only the roots that hold a file fetched again
// are staged whole and committed; a game that proves intact has nothing
// moved, and its staging folder, left by an earlier run if at all, goes.
Result<void> repair_in_place(game::FileSyncRun const& run, FileSyncServices const& services)
{
    auto const& window = services.checks.window;
    auto const& download = services.checks.environment.download;
    game::FilePlaces places(run.target.files);
    TRY(game::check_installed_files_in_place(run, services.checks, places));
    TRY(verify_staged_files(services.checks, run.target.files, run.staging_dir, run.workflow,
        FilesInPlace { .game_dir = run.game_dir, .places = places }));
    TRY(game::wait_while_paused());
    TRY(emit_finalize_event(
        *window, run.workflow, 0, "Завершение файловой операции", FinalizeProgress::indeterminate));
    auto const repaired = TRY(game::stage_repaired_roots(run, places, download));
    auto& files = *download.files;
    if (!repaired.empty()) {
        TRY(game::commit_repaired_roots(run.target, repaired, run.game_dir, run.staging_dir, files));
        remove_emptied_update_folders(run.staging_dir, files);
    } else if (auto const left = files.status(run.staging_dir, platform::LinkHandling::no_follow);
               !left || left->type != platform::FileType::not_found) {
        (void)game::remove_path(run.staging_dir, files);
        remove_emptied_update_folders(run.staging_dir, files);
    }
    return emit_finalize_event(
        *window, run.workflow, 100, "Файлы игры готовы", FinalizeProgress::determinate);
}

} // namespace

Result<void> patch_and_sync_game_files(game::FileSyncRun const& run, std::optional<PatchRoute> const& route,
    FileSyncServices const& given_services)
{
    // Whoever can write into the game folder could put a link where a folder
    // of the run is expected; every folder of the run is therefore reached
    // from the game folder down without following one, and the folders the
    // run opens stay open until it ends, so thousands of files in one folder
    // cost no walk each.
    auto const tree = given_services.checks.environment.download.files->walked_from(run.game_dir);
    auto const services = walked_services(given_services, *tree);
    if (run.target_is_installed && !route)
        return repair_in_place(run, services);
    auto const& window = services.checks.window;
    TRY(stage_target_files(run, route, services));
    TRY(verify_staged_files(services.checks, run.target.files, run.staging_dir, run.workflow));
    TRY(game::wait_while_paused());
    TRY(emit_finalize_event(
        *window, run.workflow, 0, "Завершение файловой операции", FinalizeProgress::indeterminate));
    auto& files = *services.checks.environment.download.files;
    TRY(game::commit_staged_update(
        run.target, game::previous_manifest(run), run.game_dir, run.staging_dir, files));
    remove_emptied_update_folders(run.staging_dir, files);
    return emit_finalize_event(
        *window, run.workflow, 100, "Файлы игры готовы", FinalizeProgress::determinate);
}

} // namespace tervak::patches
