#include "game_commands/verify_game_files.h"

#include "core/persisted_state_store.h"
#include "game/download_flags.h"
#include "game/download_pacing.h"
#include "game/free_space_check.h"
#include "game/installed_game_manifest.h"
#include "game/update_transaction.h"
#include "game_commands/game_file_operation_guard.h"
#include "game_commands/game_file_sync.h"

namespace tervak::game_commands {

namespace {

// Steps 7 on: the installed manifest lives only here, since for a game of
// many files it is large and the answer that follows reads it again.
Result<void> repair_installed_files(GameCommandContext const& context, core::PersistedState const& state)
{
    auto const installed = TRY(game::read_installed_game_manifest());
    if (!installed)
        return failure("Невозможно безопасно проверить внешнюю установку без локального manifest");
    auto const game_dir = TRY(installed_game_dir(context, state));
    game::DOWNLOAD_CANCELLED.exchange(false);
    game::DOWNLOAD_PAUSED.exchange(false);
    game::apply_download_speed_limit(state.download_speed_limit_kbps);
    TRY(game::emit_progress(*context.window,
        game::ProgressPayload { .phase = "checking_files",
            .progress = 0,
            .message = "Подготовка проверки файлов игры",
            .workflow = game::ProgressWorkflow::repair,
            .stage = game::ProgressStage::prepare,
            .activity = game::ProgressActivity::preparing,
            .indeterminate = true }));
    // The target is the installed manifest: it is not read a second time.
    TRY(game::ensure_free_space(*installed, game_dir, game::InstalledFileReuse::allowed, std::nullopt,
        *context.free_space, platform::system_file_system(), &*installed));
    // The installed manifest is the target and the commit's previous one: a
    // present file is left where it is, unread, the final check reads it once
    // there and fetches again one that proves damaged, so one run reads every
    // file once and still repairs, and only a root with a repaired file is
    // committed.
    return sync_game_files(context,
        game::FileSyncRun { .game_dir = game_dir,
            .target = *installed,
            .target_is_installed = true,
            .workflow = game::ProgressWorkflow::repair,
            .reuse = game::InstalledFileReuse::allowed },
        std::nullopt);
}

} // namespace

Result<LauncherStateAnswer> verify_game_files(GameCommandContext const& context)
{
    if (context.game_running())
        return failure("Закройте игру перед проверкой файлов");
    if (game::DOWNLOAD_CLEANUP_RUNNING.load())
        return failure("Дождитесь завершения очистки предыдущей загрузки");
    auto const guard = TRY(GameFileOperationGuard::acquire());
    TRY(game::recover_update_transaction());
    auto const state = TRY(core::load_persisted_state());
    if (!state.installed_version)
        return failure("Игра ещё не установлена");
    if (state.debqa_enabled() && state.game_source == core::GameSource::Local)
        return failure("Проверка файлов недоступна для локального DEBQA-источника");
    TRY(repair_installed_files(context, state));
    return context.launcher_state();
}

} // namespace tervak::game_commands
