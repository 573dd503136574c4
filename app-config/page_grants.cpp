#include "app-config/page_grants.h"

#include <array>

namespace tervak::app_config {

namespace {

// The framework's read-only and bookkeeping defaults, the window actions a
// borderless window needs for its own title bar, the folder dialog and the
// opener. Left out although the framework's defaults would bring them: the
// menu and tray groups, image loading from a path, the developer tools toggle
// and opening a path, none of which the page uses; a page that never calls
// them cannot be made to.
constexpr std::array<CommandGrant, 64> allowed_commands { {
    { "plugin:app|bundle_type", "main" },
    { "plugin:app|framework_version", "main" },
    { "plugin:app|identifier", "main" },
    { "plugin:app|name", "main" },
    { "plugin:app|register_listener", "main" },
    { "plugin:app|remove_listener", "main" },
    { "plugin:app|supports_multiple_windows", "main" },
    { "plugin:app|version", "main" },
    { "plugin:dialog|open", "main" },
    { "plugin:event|emit", "main" },
    { "plugin:event|emit_to", "main" },
    { "plugin:event|listen", "main" },
    { "plugin:event|unlisten", "main" },
    { "plugin:image|from_bytes", "main" },
    { "plugin:image|new", "main" },
    { "plugin:image|rgba", "main" },
    { "plugin:image|size", "main" },
    { "plugin:opener|open_url", "main" },
    { "plugin:opener|reveal_item_in_dir", "main" },
    { "plugin:path|basename", "main" },
    { "plugin:path|dirname", "main" },
    { "plugin:path|extname", "main" },
    { "plugin:path|is_absolute", "main" },
    { "plugin:path|join", "main" },
    { "plugin:path|normalize", "main" },
    { "plugin:path|resolve", "main" },
    { "plugin:path|resolve_directory", "main" },
    { "plugin:resources|close", "main" },
    { "plugin:webview|get_all_webviews", "main" },
    { "plugin:webview|webview_position", "main" },
    { "plugin:webview|webview_size", "main" },
    { "plugin:window|activity_name", "main" },
    { "plugin:window|available_monitors", "main" },
    { "plugin:window|close", "main" },
    { "plugin:window|current_monitor", "main" },
    { "plugin:window|cursor_position", "main" },
    { "plugin:window|get_all_windows", "main" },
    { "plugin:window|inner_position", "main" },
    { "plugin:window|inner_size", "main" },
    { "plugin:window|internal_toggle_maximize", "main" },
    { "plugin:window|is_always_on_top", "main" },
    { "plugin:window|is_closable", "main" },
    { "plugin:window|is_decorated", "main" },
    { "plugin:window|is_enabled", "main" },
    { "plugin:window|is_focused", "main" },
    { "plugin:window|is_fullscreen", "main" },
    { "plugin:window|is_maximizable", "main" },
    { "plugin:window|is_maximized", "main" },
    { "plugin:window|is_minimizable", "main" },
    { "plugin:window|is_minimized", "main" },
    { "plugin:window|is_resizable", "main" },
    { "plugin:window|is_visible", "main" },
    { "plugin:window|maximize", "main" },
    { "plugin:window|minimize", "main" },
    { "plugin:window|monitor_from_point", "main" },
    { "plugin:window|outer_position", "main" },
    { "plugin:window|outer_size", "main" },
    { "plugin:window|primary_monitor", "main" },
    { "plugin:window|scale_factor", "main" },
    { "plugin:window|scene_identifier", "main" },
    { "plugin:window|start_dragging", "main" },
    { "plugin:window|theme", "main" },
    { "plugin:window|title", "main" },
    { "plugin:window|unmaximize", "main" },
} };

// The opener's default scope: web, mail and telephone addresses, no path and
// no program.
constexpr std::array<std::string_view, 4> opener_urls { "mailto:*", "tel:*", "http://*", "https://*" };

} // namespace

PageGrants const& page_grants()
{
    static PageGrants const grants { .allowed = allowed_commands, .opener = { .allowed_urls = opener_urls } };
    return grants;
}

} // namespace tervak::app_config
