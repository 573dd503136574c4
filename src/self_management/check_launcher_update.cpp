/*
 * Answers whether a newer launcher is on offer. The saved state is read first, and the manifest is
 * fetched only when that state does not switch checks off.
 */
#include "self_management/check_launcher_update.h"

#include "core/persisted_state_store.h"

namespace tervak::self_management {

Result<std::optional<LauncherUpdateStatus>> update_checks_switched_off()
{
    auto const state = TRY(core::load_persisted_state());
    // debqa_check_updates counts only while debqa_enabled() holds.
    if (state.debqa_enabled() && !state.debqa_check_updates)
        return update_checks_disabled_status();
    return std::nullopt;
}

Result<LauncherUpdateStatus> check_launcher_update(net::HttpClientOptions const& client)
{
    if (auto const switched_off = TRY(update_checks_switched_off()))
        return *switched_off;
    auto const manifest = TRY(fetch_launcher_update_manifest(launcher_update_manifest_url(), client));
    return status_for_manifest(manifest);
}

} // namespace tervak::self_management
