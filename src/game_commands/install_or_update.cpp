#include "game_commands/install_or_update.h"

#include "base/saturating.h"
#include "core/persisted_state_store.h"
#include "game/components_stage.h"
#include "game/download_flags.h"
#include "game/download_pacing.h"
#include "game/free_space_check.h"
#include "game/game_executable.h"
#include "game/game_source_addresses.h"
#include "game/installed_game_manifest.h"
#include "game/update_transaction.h"
#include "game_commands/game_file_operation_guard.h"
#include "game_commands/game_file_sync.h"
#include "game_commands/game_manifest_fetch.h"
#include "patches/patch_route.h"

namespace tervak::game_commands {
namespace {

bool is_local_debqa_source(core::PersistedState const& state)
{
    return state.debqa_enabled() && state.game_source == core::GameSource::Local;
}

game::InstalledFileReuse reuse_of(core::PersistedState const& state)
{
    if (!state.debqa_enabled())
        return game::InstalledFileReuse::allowed;
    return state.installed_game_source == state.game_source ? game::InstalledFileReuse::allowed
                                                            : game::InstalledFileReuse::forbidden;
}

Result<void> emit_preparation(core::EventEmitter& window, game::ProgressWorkflow workflow)
{
    return game::emit_progress(window,
        game::ProgressPayload { .phase = "checking_files",
            .progress = 0,
            .message = workflow == game::ProgressWorkflow::update ? "Подготовка обновления игры"
                                                                  : "Подготовка установки игры",
            .workflow = workflow,
            .stage = game::ProgressStage::prepare,
            .activity = game::ProgressActivity::preparing,
            .indeterminate = true });
}

Result<std::string> manifest_url_of(core::PersistedState const& state)
{
    if (state.debqa_enabled())
        return game::manifest_url_for_source(state);
    return state.manifest_url;
}

// Whether the run may stop before any file work: a downgrade by the version
// order, or an installed manifest that already is the target.
Result<bool> target_already_reached(GameCommandContext const& context, core::PersistedState const& state,
    std::string const& manifest_url, game::GameManifest const& target)
{
    if (!state.installed_version)
        return false;
    auto const order = check_game_version_order(
        manifest_url, *state.installed_version, target.game_version, context.document_client);
    if (order == VersionOrderAnswer::earlier)
        return true;
    if (*state.installed_version != target.game_version)
        return false;
    auto const installed = TRY(game::read_installed_game_manifest());
    return installed && game::game_manifests_equal(*installed, target);
}

// The installation as the state records it once the files are committed.
Result<void> record_installation(
    core::PersistedState& state, game::GameManifest const& target, std::filesystem::path const& game_dir)
{
    auto const executable = game::resolve_game_path(game_dir, target.executable);
    if (!executable)
        return failure("Game executable from manifest was not found after extraction: " + target.executable);
    // The source the files came from is the one this run read at its start.
    auto const source = state.debqa_enabled() ? std::optional(state.game_source) : std::nullopt;
    // Only these fields: a sign-out or a setting saved during the download stays.
    return core::update_persisted_fields(state, [&](core::PersistedState& current) {
        current.installed_version = target.game_version;
        current.current_path = game_dir.string();
        current.executable = executable->relative_name;
        current.installed_game_source = source;
    });
}

void raise_goals(GameCommandContext const& context, game::ProgressWorkflow workflow,
    std::string_view game_goal, std::string_view update_goal)
{
    context.goals(game_goal);
    if (workflow == game::ProgressWorkflow::update)
        context.goals(update_goal);
}

Result<void> install_components(GameCommandContext const& context, game::ProgressWorkflow workflow,
    core::PersistedState& state, std::filesystem::path const& game_dir, std::string const& version)
{
    if (context.install_components)
        return context.install_components(workflow, state, game_dir, version);
    return game::install_prerequisite_components(
        game::ComponentsStageServices { .emitter = *context.window }, workflow, state, game_dir, version);
}

// The patch of an update when its catalogue offers one that is cheaper than
// the files it rebuilds; none for an install or without a catalogue.
Result<std::optional<patches::PatchRoute>> choose_patch_route(GameCommandContext const& context,
    core::PersistedState const& state, std::string const& manifest_url, game::GameManifest const& target,
    std::filesystem::path const& game_dir)
{
    if (!state.installed_version)
        return std::nullopt;
    auto catalog_url = game::sibling_document_url(manifest_url, "patch-catalog.json");
    if (!catalog_url)
        catalog_url = target.patch_catalog_url;
    if (!catalog_url)
        return std::nullopt;
    return patches::select_patch_route(
        *catalog_url, *state.installed_version, target, game_dir, context.patch_document_client);
}

// The patch route writes its volumes and their unpacked deltas beside the
// staged files; the rebuilt files themselves are counted with the target.
std::optional<std::uint64_t> route_bytes(std::optional<patches::PatchRoute> const& route)
{
    if (!route)
        return std::nullopt;
    return base::saturating_add(route->archive_bytes, route->patch_bytes);
}

Result<void> install_target(GameCommandContext const& context, core::PersistedState& state,
    game::ProgressWorkflow workflow, std::string const& manifest_url, game::GameManifest const& target)
{
    auto const game_dir = TRY(context.resolve_game_dir(state));
    auto const reuse = reuse_of(state);
    auto const route = TRY(choose_patch_route(context, state, manifest_url, target, game_dir));
    TRY(game::ensure_free_space(target, game_dir, reuse, route_bytes(route), *context.free_space));
    raise_goals(context, workflow, "GameDownloadStarted", "UpdateDownloadStarted");
    TRY(sync_game_files(context,
        game::FileSyncRun { .game_dir = game_dir, .target = target, .workflow = workflow, .reuse = reuse },
        route));
    TRY(record_installation(state, target, game_dir));
    TRY(install_components(context, workflow, state, game_dir, target.game_version));
    return {};
}

// How the road from the source's manifest ended.
enum class Road { nothing_to_do, installed };

// Fetches the target and installs it. The target's manifest goes with this
// function: for a game of many files it is large, and the answer that follows
// reads the installed one again.
Result<Road> install_from_source(
    GameCommandContext const& context, core::PersistedState& state, game::ProgressWorkflow workflow)
{
    auto const manifest_url = TRY(manifest_url_of(state));
    auto const target = TRY(fetch_game_manifest(manifest_url, context.document_client));
    if (game::DOWNLOAD_CANCELLED.load())
        return failure(game::DOWNLOAD_CANCELLED_TEXT);
    TRY(check_launcher_requirement(target));
    if (TRY(target_already_reached(context, state, manifest_url, target)))
        return Road::nothing_to_do;
    TRY(install_target(context, state, workflow, manifest_url, target));
    return Road::installed;
}

} // namespace

Result<LauncherStateAnswer> install_or_update(GameCommandContext const& context)
{
    if (!context.signed_in())
        return failure("Необходима авторизация");
    if (game::DOWNLOAD_CLEANUP_RUNNING.load())
        return failure("Завершается очистка отменённой загрузки. Повторите попытку через несколько секунд.");
    auto const guard = TRY(GameFileOperationGuard::acquire());
    game::SKIP_COMPONENTS_REQUESTED.exchange(false);
    game::DOWNLOAD_CANCELLED.exchange(false);
    game::DOWNLOAD_PAUSED.exchange(false);
    TRY(game::recover_update_transaction());
    auto state = TRY(core::load_persisted_state());
    game::apply_download_speed_limit(state.download_speed_limit_kbps);
    TRY(context.forget_missing_installation(state));
    auto const workflow
        = state.installed_version ? game::ProgressWorkflow::update : game::ProgressWorkflow::install;
    TRY(emit_preparation(*context.window, workflow));
    if (is_local_debqa_source(state))
        return context.launcher_state();
    auto const road = TRY(install_from_source(context, state, workflow));
    auto answer = TRY(context.launcher_state());
    if (road == Road::installed)
        raise_goals(context, workflow, "GameInstallFinished", "UpdateInstallFinished");
    return answer;
}

} // namespace tervak::game_commands
