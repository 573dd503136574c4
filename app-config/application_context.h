#pragma once

#include "app-config/page_grants.h"
#include "app-config/window_icon.h"

#include <array>
#include <span>
#include <string_view>

// What the launcher tells its desktop shell about itself before any window
// exists. Every value is fixed at build time; nothing changes it at run time.
namespace tervak::app_config {

struct Identity {
    // Also names the web view's default data folder under the per-user data
    // and cache folders.
    std::string_view identifier;
    std::string_view product_name;
    std::string_view version;
};

// Sizes are logical pixels of the content area.
struct WindowConfig {
    std::string_view label;
    // The entry page of the embedded assets, below the application's origin.
    std::string_view url;
    std::string_view title;
    int width;
    int height;
    int min_width;
    int min_height;
    bool resizable;
    bool maximizable;
    bool minimizable;
    bool closable;
    // No system frame: the page draws its own title bar and drag regions.
    bool decorations;
    // Window and web view let what lies behind them show where the page
    // paints nothing.
    bool transparent;
    bool visible;
    bool focus;
    // Files dropped on the window are the shell's, never a navigation.
    bool drag_drop_enabled;
    bool zoom_hotkeys_enabled;
    // Storage and cookies live in the data folder from one start to the next.
    bool incognito;
};

struct PackageInfo {
    std::string_view name;
    std::string_view version;
    std::string_view description;
    std::string_view package_name;
};

struct ApplicationContext {
    Identity identity;
    // Exactly one entry, "main"; the shell creates it, the framework never does.
    std::span<WindowConfig const> windows;
    // The desktop's URL schemes that the deep-link service registers.
    std::span<std::string_view const> deep_link_schemes;
    PackageInfo package;
    PageGrants const& grants;
};

inline constexpr std::string_view game_title = "Орвилия";

// The one context of the process: a constant, built once, only read.
ApplicationContext const& build_app_context();

} // namespace tervak::app_config
