#include "game_commands/delete_game.h"

#include "core/data_folder.h"
#include "core/persisted_state_store.h"
#include "game/discarded_backup.h"
#include "game/download_flags.h"
#include "game/game_executable.h"
#include "game/game_file_deletion.h"
#include "game/installed_game_manifest.h"
#include "game/path_removal.h"
#include "game/update_staging.h"
#include "game/update_transaction.h"
#include "game_commands/game_file_operation_guard.h"

#include <future>

namespace tervak::game_commands {
namespace {

// The deletion blocks on the file system for as long as the game is large,
// so it runs on a thread of its own while the command waits for it.
Result<void> run_deletion_job(std::filesystem::path game_dir, game::GameManifest manifest)
{
    try {
        auto job = std::async(
            std::launch::async, [game_dir = std::move(game_dir), manifest = std::move(manifest)] {
                return game::delete_game_files(game_dir, manifest);
            });
        return job.get();
    } catch (std::exception const& error) {
        return failure(std::string("Не удалось запустить удаление игры: ") + error.what());
    }
}

void forget_installation(core::PersistedState& state)
{
    state.installed_version.reset();
    state.current_path.reset();
    state.executable = std::string(game::shipping_executable_path());
    state.prerequisites_installed_for.reset();
    state.installed_game_source.reset();
}

} // namespace

Result<LauncherStateAnswer> delete_game(GameCommandContext const& context)
{
    if (context.game_running())
        return failure("Закройте игру перед удалением");
    if (game::DOWNLOAD_CLEANUP_RUNNING.load())
        return failure("Дождитесь завершения очистки предыдущей загрузки");
    auto const guard = TRY(GameFileOperationGuard::acquire());
    // The backups that the last commit discarded may still be going; the
    // deletion below takes the update area with them.
    auto const update_area_turn = game::UpdateAreaTurn::take();
    TRY(game::recover_update_transaction());
    auto state = TRY(core::load_persisted_state());
    if (!state.installed_version)
        return failure("Игра уже удалена");
    if (state.debqa_enabled() && state.game_source == core::GameSource::Local)
        return failure("Удаление локального DEBQA-источника запрещено");
    auto installed = TRY(game::read_installed_game_manifest());
    if (!installed)
        return failure("Невозможно безопасно удалить внешнюю установку без локального manifest");
    auto const game_dir = TRY(installed_game_dir(context, state));
    TRY(run_deletion_job(game_dir, std::move(*installed)));
    // From the game folder down, as the deletion goes: a link put in place of
    // the update area is removed itself, and a disk mounted there is left whole.
    (void)game::remove_path(
        game_dir / game::update_area_name, *platform::system_file_system().walked_from(game_dir));
    (void)game::remove_path(TRY(core::installed_manifest_path()));
    (void)game::remove_path(TRY(core::update_transaction_path()));
    TRY(core::update_persisted_fields(state, forget_installation));
    return context.launcher_state();
}

} // namespace tervak::game_commands
