#include "game_commands/game_file_sync.h"

#include "game/download_flags.h"
#include "game/installed_game_manifest.h"
#include "game/path_removal.h"
#include "game/update_staging.h"
#include "game/update_transaction.h"
#include "patches/patch_and_sync.h"

#include <chrono>
#include <iostream>
#include <thread>

namespace tervak::game_commands {

namespace {

patches::FileSyncServices file_sync_services(GameCommandContext const& context)
{
    return patches::FileSyncServices {
        .checks = { .window = context.window, .goals = context.goals, .environment = context.file_check },
        .vcdiff = context.vcdiff,
    };
}

} // namespace

Result<void> sync_game_files(
    GameCommandContext const& context, game::FileSyncRun run, std::optional<patches::PatchRoute> const& route)
{
    TRY(game::recover_update_transaction(*context.file_check.download.files));
    run.installed = TRY(game::read_installed_game_manifest());
    run.staging_dir = game::prepare_update_staging(run.game_dir, run.target);
    auto const& staging_dir = run.staging_dir;
    auto synced = patches::patch_and_sync_game_files(run, route, file_sync_services(context));
    if (!synced && synced.error() == game::DOWNLOAD_CANCELLED_TEXT) {
        game::DOWNLOAD_CLEANUP_RUNNING.exchange(true);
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
    auto const target = TRY(game::update_area_of_staging(staging_dir));
    for (int attempt = 1;; ++attempt) {
        auto removed = game::remove_path(target, files);
        if (removed)
            return {};
        if (attempt == 3)
            return failure(
                "Не удалось удалить незавершённую загрузку " + target.string() + ": " + removed.error());
        std::this_thread::sleep_for(std::chrono::milliseconds(250 * attempt));
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(target, error)) && !error)
            return {};
    }
}

} // namespace

void remove_cancelled_download(std::filesystem::path const& staging_dir, platform::FileSystem& files)
{
    auto const removed = remove_update_area(staging_dir, files);
    if (!removed)
        std::cerr << "Failed to remove cancelled game download: " << removed.error() << '\n';
    game::DOWNLOAD_CLEANUP_RUNNING.exchange(false);
}

} // namespace tervak::game_commands
