/*
 * Hands the game title and launcher path to the platform's shortcut writer and puts one fixed
 * prefix before its error.
 */
#include "self_management/desktop_shortcut.h"

#include "platform/desktop_shortcut.h"
#include "self_management/launcher_identity.h"

namespace tervak::self_management {

Result<void> create_desktop_shortcut(std::filesystem::path const& launcher)
{
    TRY_WITH_PREFIX(
        "Unable to create desktop shortcut: ", platform::write_desktop_shortcut(game_title, launcher));
    return {};
}

} // namespace tervak::self_management
