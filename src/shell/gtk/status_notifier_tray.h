#pragma once

#include "app/startup_desktop.h"
#include "base/result.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/put_away_window.h"

#include <gio/gio.h>

#include <functional>
#include <memory>

namespace tervak::shell::gtk {

// The tray icon as a StatusNotifierItem on the session bus, with its menu
// exported as com.canonical.dbusmenu: the desktop's tray host draws both.
// The item's Activate (a left click) is the icon's click event, so the menu
// never opens on a left click; the host opens the menu on a right click.
// Lives on the UI thread; the handlers are called there.
class StatusNotifierTray {
public:
    // Told whenever the tray host comes or goes: the owner of
    // org.kde.StatusNotifierWatcher, which draws the icon.
    using TrayHostHandler = std::function<void(TrayHost)>;

    // The bus name is "org.kde.StatusNotifierItem-<pid>-1"; the item
    // registers with the desktop's StatusNotifierWatcher whenever one runs.
    // Without a session bus the icon is built but has nowhere to show:
    // the launcher still runs, and `on_tray_host` hears at once that no host
    // runs. Fails with the bus's text when the objects cannot be exported.
    static Result<std::unique_ptr<StatusNotifierTray>> create(
        app::TrayIconOptions options, app::TrayHandlers handlers, TrayHostHandler on_tray_host);
    ~StatusNotifierTray();
    StatusNotifierTray(StatusNotifierTray const&) = delete;
    StatusNotifierTray& operator=(StatusNotifierTray const&) = delete;

    struct State;

private:
    explicit StatusNotifierTray(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace tervak::shell::gtk
