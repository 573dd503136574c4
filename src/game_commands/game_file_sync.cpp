#include "game_commands/game_file_sync.h"

#include "game/discarded_backup.h"
#include "game/download_flags.h"
#include "game/installed_game_manifest.h"
#include "game/update_staging.h"
#include "game/update_transaction.h"
#include "patches/patch_and_sync.h"

#include <chrono>
#include <iostream>
#include <memory>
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

Result<void> remove_update_area(std::filesystem::path const& staging_dir, platform::FileSystem& files)
{
    auto const target = TRY(game::update_area_of_staging(staging_dir));
    // Reached from the game folder down (walked_from): a link put in place of
    // the update area is removed itself, and a disk mounted there or inside
    // it is left whole.
    auto const tree = files.walked_from(target.parent_path());
    for (int attempt = 1;; ++attempt) {
        auto const present = tree->status(target, platform::LinkHandling::no_follow);
        if (present && present->type == platform::FileType::not_found)
            return {};
        auto const removed = present ? tree->remove_tree(target) : Result<void>(failure(present.error()));
        if (removed)
            return {};
        if (attempt == 3)
            return failure(
                "Не удалось удалить незавершённую загрузку " + target.string() + ": " + removed.error());
        std::this_thread::sleep_for(std::chrono::milliseconds(250 * attempt));
    }
}

// The last step of every cleanup, whatever became of it.
void end_cleanup(Result<void> const& removed, std::ostream& diagnostics)
{
    if (!removed)
        diagnostics << "Failed to remove cancelled game download: " << removed.error() << '\n';
    game::DOWNLOAD_CLEANUP_RUNNING.exchange(false);
}

void start_cancelled_download_cleanup(
    GameCommandContext const& context, std::filesystem::path const& staging_dir, game::UpdateAreaTurn turn)
{
    game::DOWNLOAD_CLEANUP_RUNNING.exchange(true);
    // The run's own file system and stream outlive the task: the system's are
    // process-wide, and a caller that hands in others waits for the flag.
    auto* files = context.file_check.download.files;
    auto* diagnostics = context.file_check.download.diagnostics;
    auto held = std::make_shared<game::UpdateAreaTurn>(std::move(turn));
    auto started = context.start_cleanup([staging_dir, files, diagnostics, held] {
        remove_cancelled_download(staging_dir, *files, *diagnostics);
    });
    if (!started)
        end_cleanup(
            failure("Не удалось запустить очистку скачанных файлов: " + started.error()), *diagnostics);
}

// The commit only renamed the old version's tree; it goes on a thread of its
// own, which holds the update area's turn until it is done, and on this one
// when no thread can be started. As for the cleanup above, a caller that
// hands in a file system of its own waits for the turn before it lets it go.
void start_discarded_backup_removal(
    GameCommandContext const& context, std::filesystem::path const& game_dir, game::UpdateAreaTurn turn)
{
    auto* files = context.file_check.download.files;
    auto held = std::make_shared<game::UpdateAreaTurn>(std::move(turn));
    auto removal = [game_dir, files, held] { game::remove_discarded_backups(game_dir, *files); };
    if (!context.start_cleanup(removal))
        removal();
}

} // namespace

Result<void> sync_game_files(
    GameCommandContext const& context, game::FileSyncRun run, std::optional<patches::PatchRoute> const& route)
{
    // A removal of discarded backups still running ends before this run
    // creates its folders in the same update area.
    auto turn = game::UpdateAreaTurn::take();
    TRY(game::recover_update_transaction(*context.file_check.download.files));
    if (!run.target_is_installed)
        run.installed = TRY(game::read_installed_game_manifest());
    run.staging_dir = game::prepare_update_staging(run.game_dir, run.target);
    auto const& staging_dir = run.staging_dir;
    auto synced = patches::patch_and_sync_game_files(run, route, file_sync_services(context));
    // Only the player's cancel throws the download away; a launcher that
    // quits leaves it for the next start to go on from.
    if (!synced && synced.error() == game::DOWNLOAD_CANCELLED_TEXT && !context.quitting.stop_requested())
        start_cancelled_download_cleanup(context, staging_dir, std::move(turn));
    else if (synced)
        start_discarded_backup_removal(context, run.game_dir, std::move(turn));
    return synced;
}

void remove_cancelled_download(
    std::filesystem::path const& staging_dir, platform::FileSystem& files, std::ostream& diagnostics)
{
    end_cleanup(remove_update_area(staging_dir, files), diagnostics);
}

} // namespace tervak::game_commands
