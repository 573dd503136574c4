/*
 * Decides whether an update is on offer by setting the installed version and manifest against what
 * the source publishes. The persisted state picks the manifest address first, and without one
 * nothing is fetched. The remote manifest then gives the version that the order check and the
 * fallback comparison work on.
 */
#include "game_commands/check_game_update.h"

#include "core/persisted_state_store.h"
#include "core/version_compare.h"
#include "game/game_source_addresses.h"
#include "game/installed_game_manifest.h"
#include "game_commands/game_manifest_fetch.h"

namespace tervak::game_commands {
namespace {

// None: the check is skipped.
Result<std::optional<std::string>> checked_manifest_url(core::PersistedState const& state)
{
    if (!state.installed_version)
        return std::nullopt;
    if (!state.debqa_enabled())
        return state.manifest_url;
    if (!state.debqa_check_updates)
        return std::nullopt;
    return TRY(game::manifest_url_for_source(state));
}

bool is_update_available(std::optional<VersionOrderAnswer> order, bool manifests_differ,
    std::string const& installed_version, std::string const& latest_version)
{
    // Without an answer on the order, differing manifests are enough to offer an update. With one,
    // they count only for `same`: `earlier` gives false even when the files differ.
    if (!order)
        return core::compare_versions(installed_version, latest_version) || manifests_differ;
    switch (*order) {
    case VersionOrderAnswer::later:
        return true;
    case VersionOrderAnswer::same:
        return manifests_differ;
    case VersionOrderAnswer::earlier:
        return false;
    }
    return false;
}

} // namespace

Result<game::GameUpdateStatus> check_game_update(GameCommandContext const& context)
{
    auto const state = TRY(core::load_persisted_state());
    auto const url = TRY(checked_manifest_url(state));
    if (!url)
        return game::GameUpdateStatus {};
    auto const remote = TRY(fetch_game_manifest(*url, context.document_client));
    auto const installed = TRY(game::read_installed_game_manifest());
    // A missing installed manifest counts as different, so an equal version is still offered as an
    // update.
    bool const manifests_differ = !installed || !game::game_manifests_equal(*installed, remote);
    // An address was returned, so installed_version is set and may be dereferenced. A missing
    // order is no failure here.
    auto const order = check_game_version_order(
        *url, *state.installed_version, remote.game_version, context.document_client);
    return game::GameUpdateStatus { .update_available
        = is_update_available(order, manifests_differ, *state.installed_version, remote.game_version),
        .latest_version = remote.game_version };
}

} // namespace tervak::game_commands
