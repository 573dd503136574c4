/*
 * Assembles the process's one context from constant tables and the page grants. The context holds
 * spans over the two arrays and a reference to the grants instead of copies, so all three need
 * static storage to outlive it.
 */
#include "app-config/application_context.h"

#include "core/launcher_version.h"

namespace tervak::app_config {

namespace {

// The label has to match the window pattern of the page grants, or none of them would apply. Size
// and minimum size are equal, so the window can grow but not shrink.
constexpr std::array<WindowConfig, 1> window_list { WindowConfig {
    .label = "main",
    .url = "index.html",
    .title = game_title,
    .width = 1500,
    .height = 900,
    .min_width = 1500,
    .min_height = 900,
    .resizable = true,
    .maximizable = false,
    .minimizable = true,
    .closable = true,
    .decorations = false,
    .transparent = true,
    .visible = true,
    .focus = true,
    .drag_drop_enabled = true,
    .zoom_hotkeys_enabled = false,
    .incognito = false,
} };

constexpr std::array<std::string_view, 1> schemes { "tervak" };

} // namespace

ApplicationContext const& build_app_context()
{
    static ApplicationContext const context {
        .identity = { .identifier = "ru.tervak.launcher",
            .product_name = game_title,
            .version = core::launcher_version },
        .windows = window_list,
        .deep_link_schemes = schemes,
        .package = { .name = game_title,
            .version = core::launcher_version,
            .description = "Tervak game launcher",
            .package_name = "tervak-launcher" },
        .grants = page_grants(),
    };
    return context;
}

} // namespace tervak::app_config
