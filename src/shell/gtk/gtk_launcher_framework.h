#pragma once

#include "app/startup.h"
#include "shell/application_commands.h"
#include "shell/bridge/page_bridge.h"
#include "shell/gtk/glib_ui_queue.h"
#include "shell/gtk/gtk_desktop_shell.h"
#include "shell/gtk/status_notifier_tray.h"

#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tervak::shell::gtk {

// The launcher's desktop over GTK: the window "main" with the embedded page
// and its bridge, and the tray icon on the session bus, as the start-up
// builds them.
class GtkLauncherFramework final : public app::LauncherFramework {
public:
    // Opens the display. Fails with "cannot open the display".
    static Result<std::unique_ptr<app::LauncherFramework>> create(
        app_config::ApplicationContext const& context, std::span<std::string const> arguments);

    app::Desktop desktop() override;
    void install_command_handler(app::Application& application) override;
    void post(std::function<void()> task) override { m_ui.post(std::move(task)); }
    Result<int> run_event_loop(std::function<Result<void>()> setup_hook) override;

    Result<void> build_tray_icon(app::TrayIconOptions options, app::TrayHandlers handlers) override;
    Result<void> build_main_window(app::MainWindowOptions const& options) override;
    void set_main_window_event_handler(std::function<app::CloseResponse(app::WindowEvent)> handler) override;

private:
    GtkLauncherFramework(app_config::ApplicationContext const& context, Automation automation);

    app_config::ApplicationContext const& m_context;
    Automation m_automation;
    GlibUiQueue m_ui;
    std::shared_ptr<GtkDesktopShell> m_desktop;
    std::unique_ptr<StatusNotifierTray> m_tray;
    std::unique_ptr<ApplicationCommands> m_commands;
    std::unique_ptr<PageBridge> m_bridge;
};

} // namespace tervak::shell::gtk
