// The launcher: the window "main" with the page, over the launcher's
// commands. The start-up sequence (tray, single instance, deep links, the
// set-up steps and the close action) joins here in `run`, between building
// the desktop and opening the page.

#include "app-config/application_context.h"
#include "app/application.h"
#include "core/data_folder.h"
#include "platform/executable_lock.h"
#include "platform/windows_program.h"
#include "self_management/hand_over.h"
#include "self_management/post_update_confirmation.h"
#include "shell/application_commands.h"
#include "shell/assets/asset_table.h"
#include "shell/bridge/page_bridge.h"
#include "shell/gtk/glib_ui_queue.h"
#include "shell/gtk/gtk_desktop_shell.h"
#include "shell/web_view_data_folder.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <iostream>
#include <span>
#include <string_view>

namespace {

using namespace tervak;

bool has_argument(std::span<char*> arguments, std::string_view wanted)
{
    return std::ranges::any_of(
        arguments.subspan(1), [&](char const* argument) { return argument == wanted; });
}

Result<int> run(std::span<char*> arguments)
{
    auto const& context = app_config::build_app_context();
    g_set_prgname(std::string(context.identity.identifier).c_str());
    if (!gtk_init_check(nullptr, nullptr))
        return failure("cannot open the display");
    if (context.windows.empty())
        return failure("Window configuration is missing");

    auto const data_dir = TRY(core::launcher_data_dir());
    auto const own_folder = TRY(shell::prepare_web_view_data_folder(data_dir));
    shell::gtk::MainWindowOptions options {
        .config = context.windows.front(),
        .identity = context.identity,
        .icon_rgba = app_config::default_window_icon_rgba(),
        .assets = shell::embedded_page_assets(),
        .data_folders = TRY(shell::web_view_data_folders(own_folder, context.identity.identifier)),
        .visibility = has_argument(arguments, "--autostart") ? shell::gtk::InitialVisibility::hidden
                                                             : shell::gtk::InitialVisibility::shown,
        .automation = has_argument(arguments, "--automation") ? shell::gtk::Automation::allowed
                                                              : shell::gtk::Automation::off,
    };

    shell::gtk::GlibUiQueue ui;
    std::shared_ptr<shell::gtk::GtkDesktopShell> desktop
        = TRY(shell::gtk::GtkDesktopShell::create(std::move(options), ui));
    app::Application application({ .shell = desktop,
        .browser = *desktop,
        .window = *desktop,
        .request_exit = [window = desktop.get()](int code) { window->request_exit(code); } });
    shell::ApplicationCommands commands(application);
    shell::PageBridge bridge(
        { .commands = commands, .window = *desktop, .opener = *desktop, .ui = ui, .grants = context.grants });
    // Until the close action of the settings takes over, closing ends the
    // launcher.
    desktop->set_close_handler([window = desktop.get()] { window->request_exit(0); });
    desktop->open_page(bridge);
    return desktop->run_event_loop();
}

} // namespace

int main(int argc, char** argv)
{
    // The updater may move this executable aside only once the process has
    // ended; a start after a self-update confirms it before anything that
    // could stop the start.
    auto const executable_lock = tervak::platform::ExecutableLock::hold_running_executable();
    tervak::self_management::confirm_post_update_start();
    // Looked up once, at start: no later PATH decides what runs a Windows program.
    (void)tervak::platform::windows_program_runner();
    // A newer copy started elsewhere brings the registered installation up to
    // itself and lets it run instead, before any window exists. Nothing holds
    // the single-instance channel yet, so there is nothing to release.
    auto const handed_over = tervak::self_management::hand_over_to_registered_installation();
    if (!handed_over) {
        std::cerr << "failed to run Tervak launcher: " << handed_over.error() << '\n';
        return 101;
    }
    if (*handed_over)
        return 0;
    auto const exit_code = run(std::span(argv, static_cast<std::size_t>(argc)));
    if (!exit_code) {
        std::cerr << "failed to run Tervak launcher: " << exit_code.error() << '\n';
        return 101;
    }
    return *exit_code;
}
