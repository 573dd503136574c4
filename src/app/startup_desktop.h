#pragma once

#include "app-config/application_context.h"
#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The desktop framework as the start-up sees it: the tray icon with its menu
// and the window "main" with its events, built by the set-up hook. The shell
// implements it over GTK; tests over a recording fake.
namespace tervak::app {

struct TrayMenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
};

struct TrayIconOptions {
    std::string id;
    // Square RGBA pixels, app_config::window_icon_size on each side.
    std::vector<std::uint8_t> icon_rgba;
    std::string tooltip;
    std::vector<TrayMenuItem> menu;
    // Off: a left click is the icon's own event, not the menu's.
    bool menu_on_left_click = true;
};

enum class TrayEventKind { click, double_click, enter, move, leave };
enum class MouseButton { left, right, middle };
enum class MouseButtonState { down, up };

struct TrayIconEvent {
    TrayEventKind kind = TrayEventKind::click;
    MouseButton button = MouseButton::left;
    MouseButtonState state = MouseButtonState::up;
};

struct TrayHandlers {
    std::function<void(TrayIconEvent const&)> on_icon_event;
    std::function<void(std::string_view item_id)> on_menu_event;
};

enum class WindowVisibility { shown, hidden };

struct MainWindowOptions {
    app_config::WindowConfig const& config;
    // The web view keeps its data in the folder "webview" here once
    // "state.json" exists here; before that in the per-user default.
    std::filesystem::path data_dir;
    WindowVisibility visibility = WindowVisibility::shown;
};

enum class WindowEvent { close_requested, other };
// What becomes of a close request: the window closes, or stays as it is.
enum class CloseResponse { allow, prevent };

class StartupDesktop {
public:
    virtual ~StartupDesktop() = default;

    // Fails with the framework's text; the tray then does not exist.
    virtual Result<void> build_tray_icon(TrayIconOptions options, TrayHandlers handlers) = 0;
    // Builds the window "main" and opens its page. Fails with the framework's
    // text (the data folder's included).
    virtual Result<void> build_main_window(MainWindowOptions const& options) = 0;
    // Called on the UI thread for every event of the window "main".
    virtual void set_main_window_event_handler(std::function<CloseResponse(WindowEvent)> handler) = 0;
};

} // namespace tervak::app
