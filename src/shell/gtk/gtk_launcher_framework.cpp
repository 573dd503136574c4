/*
 * Adapts the start-up's launcher interface to one GtkDesktopShell, which exists without a window
 * from construction and gets it in build_main_window. The UI queue, the shell, the tray and the
 * page bridge all meet here, and calls from the start-up are passed on to them. The command
 * handler has to be installed before the main window is built, since only then does the new window
 * load its page. The set-up hook runs inside the event loop, and its failure ends that loop.
 */
#include "shell/gtk/gtk_launcher_framework.h"

#include "shell/assets/asset_table.h"
#include "shell/web_view_data_folder.h"

#include <algorithm>

namespace tervak::shell::gtk {

GtkLauncherFramework::GtkLauncherFramework(
    app_config::ApplicationContext const& context, Automation automation)
    : m_context(context)
    , m_automation(automation)
    , m_desktop(std::make_shared<GtkDesktopShell>(context.identity, m_ui))
{
}

Result<std::unique_ptr<app::LauncherFramework>> GtkLauncherFramework::create(
    app_config::ApplicationContext const& context, std::span<std::string const> arguments)
{
    // Has to precede gtk_init_check, since GDK takes the window class from the program name. GLib
    // keeps its own copy, so the temporary string may go.
    g_set_prgname(std::string(context.identity.identifier).c_str());
    if (!gtk_init_check(nullptr, nullptr))
        return failure("cannot open the display");
    auto const automation = std::ranges::find(arguments, "--automation") != arguments.end()
        ? Automation::allowed
        : Automation::off;
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<app::LauncherFramework>(new GtkLauncherFramework(context, automation));
}

app::Desktop GtkLauncherFramework::desktop()
{
    return { .shell = m_desktop,
        .browser = *m_desktop,
        .window = *m_desktop,
        .request_exit = [desktop = m_desktop.get()](int code) { desktop->request_exit(code); } };
}

void GtkLauncherFramework::install_command_handler(app::Application& application)
{
    m_commands = std::make_unique<ApplicationCommands>(application);
    // The bridge keeps working with the commands made just above; as the later member it is also
    // destroyed before them.
    m_bridge = std::make_unique<PageBridge>(PageBridgeParts { .commands = *m_commands,
        .window = *m_desktop,
        .opener = *m_desktop,
        .ui = m_ui,
        .grants = m_context.grants });
}

Result<int> GtkLauncherFramework::run_event_loop(std::function<Result<void>()> setup_hook)
{
    std::optional<std::string> hook_failure;
    m_ui.post([&] {
        if (auto const done = setup_hook(); !done) {
            hook_failure = done.error();
            // The 101 only stops the loop: the caller gets the hook's error in place of the exit
            // code.
            m_desktop->request_exit(101);
        }
    });
    int const exit_code = m_desktop->run_event_loop();
    // The launcher is leaving: the player sees it gone at once, while its
    // work still winds down.
    m_desktop->hide_window();
    m_tray.reset();
    // The loop no longer turns, so without this the request to unmap the window could sit in GDK's
    // buffer during the wind-down.
    gdk_display_flush(gdk_display_get_default());
    if (hook_failure)
        return failure(*hook_failure);
    return exit_code;
}

Result<void> GtkLauncherFramework::build_tray_icon(app::TrayIconOptions options, app::TrayHandlers handlers)
{
    // The callback holds a bare pointer to the shell; m_tray is declared after m_desktop and so is
    // destroyed first.
    m_tray = TRY(StatusNotifierTray::create(std::move(options), std::move(handlers),
        [desktop = m_desktop.get()](TrayHost host) { desktop->tray_host_changed(host); }));
    return {};
}

Result<void> GtkLauncherFramework::build_main_window(app::MainWindowOptions const& options)
{
    auto const own_folder = TRY(prepare_web_view_data_folder(options.data_dir));
    // A bad override costs only a warning: value_or then passes nullopt, and the page keeps its
    // built-in analytics host.
    auto analytics_host = analytics_host_from_environment();
    if (!analytics_host)
        g_warning("%s", analytics_host.error().c_str());
    TRY(m_desktop->create_window({
        .config = options.config,
        .identity = m_context.identity,
        .icon_rgba = app_config::default_window_icon_rgba(),
        .assets = embedded_page_assets(),
        .data_folders = TRY(web_view_data_folders(own_folder, m_context.identity.identifier)),
        .visibility = options.visibility == app::WindowVisibility::hidden ? InitialVisibility::hidden
                                                                          : InitialVisibility::shown,
        .automation = m_automation,
        .analytics_host = analytics_host.value_or(std::nullopt),
    }));
    if (m_bridge)
        m_desktop->open_page(*m_bridge);
    return {};
}

void GtkLauncherFramework::set_main_window_event_handler(
    std::function<app::CloseResponse(app::WindowEvent)> handler)
{
    m_desktop->set_close_handler(
        [handler = std::move(handler)] { return handler(app::WindowEvent::close_requested); });
}

} // namespace tervak::shell::gtk
