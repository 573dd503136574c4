#pragma once

#include "account/account_context.h"
#include "app/deep_link_service.h"
#include "app/startup_desktop.h"
#include "game/application_shell.h"

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

// What the launcher does with the events of its tray icon, its window "main",
// a second start and later deep links. All run on the UI thread.
namespace tervak::app {

inline constexpr std::string_view quit_menu_item = "quit";
inline constexpr std::string_view uninstall_requested_event = "launcher://uninstall-requested";

// The application handle the handlers act through.
struct ShellEventContext {
    // The page's events and the requests to the window "main".
    game::ApplicationShell& shell;
    account::AccountContext& account;
    DeepLinkService& deep_links;
    // Ends the event loop with this exit code.
    std::function<void(int exit_code)> request_exit;
};

// The release of a left click restores, shows and focuses the window "main";
// every other event of the icon does nothing.
void on_tray_icon_event(ShellEventContext& context, TrayIconEvent const& event);

// "quit" ends the launcher with 0; any other id does nothing.
void on_tray_menu_event(ShellEventContext& context, std::string_view item_id);

// A close request goes through while a launcher update is under way;
// otherwise it is refused and the close action of the settings applies:
// "exit" ends the launcher with 0, "minimize-to-tray" or an unreadable state
// hides the window.
CloseResponse on_main_window_event(ShellEventContext& context, WindowEvent event);

// A later start's command line (the program path first): its deep link to the
// deep-link service, "--uninstall" raised once to the page, and the window
// brought forward unless it came from autostart.
void on_second_instance(ShellEventContext& context, std::span<std::string const> arguments,
    std::filesystem::path const& working_folder);

// The payload of "deep-link://new-url": every URL of the array to the
// sign-in, in order; a payload that is not an array of absolute URLs is
// dropped whole.
void on_deep_link_urls(ShellEventContext& context, std::string_view payload);

} // namespace tervak::app
