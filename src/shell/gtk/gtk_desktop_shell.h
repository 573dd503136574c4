#pragma once

#include "app-config/application_context.h"
#include "app/startup_desktop.h"
#include "shell/analytics_host.h"
#include "shell/assets/asset_table.h"
#include "shell/bridge/page_bridge.h"
#include "shell/desktop_shell.h"
#include "shell/gtk/glib_ui_queue.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/page_event_queue.h"
#include "shell/page_process_ends.h"
#include "shell/put_away_window.h"
#include "shell/web_view_data_folder.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tervak::shell::gtk {

// Hidden: put away in the tray from the start, as an autostart is.
enum class InitialVisibility { shown, hidden };
// With `allowed`, WebDriver may drive the main view through WebKit's
// automation session; otherwise nothing of automation is switched on.
enum class Automation { off, allowed };

struct MainWindowOptions {
    app_config::WindowConfig const& config;
    app_config::Identity identity;
    std::vector<std::uint8_t> icon_rgba;
    AssetTable const& assets;
    WebViewDataFolders data_folders;
    InitialVisibility visibility = InitialVisibility::shown;
    Automation automation = Automation::off;
    // The page's analytics tag from another host than its built-in one.
    std::optional<AnalyticsHostOverride> analytics_host = std::nullopt;
};

// The window "main" with its web view, over GTK 3 and WebKitGTK 4.1. Lives on
// the UI thread; the methods of ApplicationShell, BrowserOpener and
// request_exit may be called from any thread and hand their work to the UI
// queue.
class GtkDesktopShell final : public DesktopShell {
public:
    // The desktop before its window: events and window requests fail until
    // create_window has built it. Call on the UI thread after gtk_init.
    GtkDesktopShell(app_config::Identity identity, GlibUiQueue& ui);
    // Builds the window and its web view; the page is not loaded yet. Call on
    // the UI thread after gtk_init. Fails with "Unable to create window main:
    // " and the cause.
    static Result<std::unique_ptr<GtkDesktopShell>> create(MainWindowOptions options, GlibUiQueue& ui);
    // The same for a shell made without its window; once only.
    Result<void> create_window(MainWindowOptions const& options);
    ~GtkDesktopShell() override;
    GtkDesktopShell(GtkDesktopShell const&) = delete;
    GtkDesktopShell& operator=(GtkDesktopShell const&) = delete;

    // Hands the page's calls to `bridge` (which must outlive the shell's
    // event loop) and loads the entry page.
    void open_page(PageBridge& bridge);
    // What a close request does: the window manager's close button and the
    // page's own both end here. Without a handler the window stays. A close
    // the handler lets through destroys the window and, as it was the last
    // one, ends the event loop with 0.
    void set_close_handler(std::function<app::CloseResponse()> handler)
    {
        m_close_handler = std::move(handler);
    }
    // Runs the event loop until request_exit; answers its exit code.
    int run_event_loop();
    // Unmaps the window "main" at once, on the UI thread; it is kept.
    void hide_window();
    // Whether a tray host runs, as the tray icon learns it from the bus (UI
    // thread): a window put away in the tray hides or is minimised after it.
    void tray_host_changed(TrayHost host) { take_step(m_put_away.tray_host_changed(host)); }

    GtkWindow* window() const { return m_window; }
    WebKitWebView* web_view() const { return m_view; }

    // ApplicationShell
    // Queues the event for the page and returns at once. The page gets the
    // events in order, at most one delivery a frame, each delivery once the
    // page has run the one before; progress that waits meanwhile is replaced
    // by newer progress of the same step, and each step's gets a delivery of
    // its own, the next step's coming a frame after the page ran it (see
    // PageEventQueue).
    Result<void> emit(std::string_view event, json::JsonText payload) override;
    Result<void> request_main_window(game::WindowRequest request) override;
    // BrowserOpener: the system's default handler.
    Result<void> open_url(std::string const& address) override;
    // MainWindow (UI thread)
    bool exists() const override { return m_window != nullptr; }
    Result<void> show() override;
    Result<void> set_focus() override;
    // PageServices (UI thread)
    Result<void> minimize() override;
    Result<void> request_close() override;
    Result<void> start_dragging() override;
    Result<void> toggle_maximize() override;
    void choose_folder(FolderDialogRequest request, FolderChoice choice) override;

    void request_exit(int exit_code) override;

private:
    struct ButtonPress {
        guint button;
        gint x_root;
        gint y_root;
        guint32 time;
    };

    void build_window(MainWindowOptions const& options);
    Result<void> build_web_view(MainWindowOptions const& options);
    void connect_signals();
    void take_step(PutAwayStep step);
    void deliver_events();
    void events_delivered();
    // Runs `answer`, which answers the page, once the events emitted before
    // it have gone to the page, each step in a delivery of its own.
    void answer_after_events(std::function<void()> answer);
    void run_due_answers();
    // False when nothing went to the page (no events, or not the app's page).
    bool send_to_page(std::vector<PageEvent> const& events, GAsyncReadyCallback evaluated);

    // The page's web process ended: the page comes back at once, unless it
    // keeps ending, when the window says so with a way to end the launcher.
    void page_process_ended(WebKitWebProcessTerminationReason reason);
    void show_page_failure();

    static void on_events_evaluated(GObject* view, GAsyncResult* result, gpointer self);
    static gboolean on_delivery_due(gpointer self);

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
    static void on_active_changed(GObject*, GParamSpec*, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static void on_realize(GtkWidget* widget, gpointer self);
    static void on_web_process_terminated(
        WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static gboolean on_script_message(
        WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer self);

    GlibUiQueue& m_ui;
    AssetTable const* m_assets = nullptr;
    std::string m_entry_address;
    app_config::Identity m_identity;
    GtkWindow* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    GObjectPtr<WebKitWebContext> m_context;
    GObjectPtr<WebKitUserContentManager> m_content;
    GMainLoop* m_loop = nullptr;
    PageEventQueue m_events;
    // UI thread only: when the last delivery went to the page, the timer
    // that holds the next one back, and what ends a delivery still under way
    // when the shell goes.
    std::chrono::steady_clock::time_point m_last_delivery {};
    guint m_delivery_timer = 0;
    GObjectPtr<GCancellable> m_delivery_cancel;
    // UI thread only: the answers that wait for the events before them, each
    // with the queue's mark, oldest first.
    std::vector<std::pair<std::uint64_t, std::function<void()>>> m_waiting_answers;
    PageBridge* m_bridge = nullptr;
    PageProcessEnds m_page_ends;
    // Set once the page keeps ending: the window shows its native message
    // in place of the web view, which is kept here, and the page gets no
    // more events.
    GObjectPtr<WebKitWebView> m_given_up_view;
    std::function<app::CloseResponse()> m_close_handler;
    std::optional<ButtonPress> m_last_press;
    std::atomic<int> m_exit_code { 0 };
    bool m_visible_at_start = true;
    bool m_put_away_at_start = false;
    // UI thread only: whether the window is put away in the tray, and how.
    PutAwayWindow m_put_away;
    bool m_focus_on_show = true;
    GdkWMFunction m_functions {};
};

} // namespace tervak::shell::gtk
