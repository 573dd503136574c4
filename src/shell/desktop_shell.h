#pragma once

#include "account/account_context.h"
#include "game/application_shell.h"
#include "shell/page_services.h"

// The desktop as the launcher sees it: one interface over the window "main",
// its page and the system's opener, implemented by the GTK/WebKitGTK backend
// and by a recording fake for tests.
//
// - events for the page and the window requests of the lower layers
//   (`emit`, `request_main_window`), from any thread;
// - the account layer's browser and window (`open_url`, `exists`, `show`,
//   `set_focus`);
// - the page's own window services (PageServices), on the UI thread;
// - ending the event loop (`request_exit`).
// The tray icon and its menu join here with the start-up sequence.
namespace tervak::shell {

class DesktopShell : public game::ApplicationShell,
                     public account::BrowserOpener,
                     public account::MainWindow,
                     public PageServices {
public:
    // Stops the event loop; the process then ends with `exit_code`. Returns
    // to its caller at once, from any thread.
    virtual void request_exit(int exit_code) = 0;
};

} // namespace tervak::shell
