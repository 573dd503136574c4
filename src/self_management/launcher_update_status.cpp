/*
 * Builds the update answer shown to the page, either without a manifest or from a fetched one.
 * Both forms report the built-in launcher version as the current one, and neither does any
 * fetching or installing itself.
 */
#include "self_management/launcher_update_status.h"

#include "core/version_compare.h"
#include "game_commands/game_manifest_fetch.h"

namespace tervak::self_management {

LauncherUpdateStatus update_checks_disabled_status()
{
    return LauncherUpdateStatus {
        .current_version = std::string(game_commands::builtin_launcher_version),
        .latest_version = std::nullopt,
        .update_available = false,
        .download_url = std::nullopt,
        .notes = std::nullopt,
        .message = std::string(update_checks_disabled_message),
    };
}

LauncherUpdateStatus status_for_manifest(LauncherUpdateManifest const& manifest)
{
    // The order of arguments matters: the launcher's own version goes first and the offered one
    // second, and true means that the offered one is higher.
    bool const newer
        = core::compare_versions(game_commands::builtin_launcher_version, manifest.launcher_version);
    // The offered version, address and notes are filled in even when nothing newer is available,
    // so readers must go by update_available.
    return LauncherUpdateStatus {
        .current_version = std::string(game_commands::builtin_launcher_version),
        .latest_version = manifest.launcher_version,
        .update_available = newer,
        .download_url = manifest.download_url,
        .notes = manifest.notes,
        .message = newer ? "Доступна новая версия лаунчера " + manifest.launcher_version
                         : std::string(launcher_up_to_date_message),
    };
}

} // namespace tervak::self_management
