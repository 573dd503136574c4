#include "shell/gtk/gtk_desktop_shell.h"

#include "game/progress_payload.h"
#include "platform/url_opener.h"
#include "shell/app_origin.h"
#include "shell/gtk/page_failure_view.h"
#include "json/write.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tervak::shell::gtk {

namespace {

// The event through which the page hears that window "main" gained (true) or
// lost (false) the keyboard focus.
constexpr std::string_view focus_changed_event = "window://focus-changed";

// The least time between two deliveries of events to the page: one frame.
constexpr std::chrono::milliseconds delivery_interval { 16 };

// One script that hands the page its events in order.
std::string page_script(std::vector<PageEvent> const& events)
{
    std::string script;
    for (auto const& [name, payload] : events) {
        script += "window.__TERVAK__?.emit(";
        script += json::to_compact(name);
        script += ',';
        script += payload.text();
        script += ");";
    }
    return script;
}

GdkWMFunction window_functions(app_config::WindowConfig const& config)
{
    unsigned functions = GDK_FUNC_MOVE;
    if (config.resizable)
        functions |= GDK_FUNC_RESIZE;
    if (config.minimizable)
        functions |= GDK_FUNC_MINIMIZE;
    if (config.maximizable)
        functions |= GDK_FUNC_MAXIMIZE;
    if (config.closable)
        functions |= GDK_FUNC_CLOSE;
    return static_cast<GdkWMFunction>(functions);
}

// The page frame's colour, #262626, its root's fill: what the window shows
// from its first frame, while the web view starts and until the page draws
// its first screen, where a window that paints nothing shows black (or, with
// a compositor, a hole). The page's root covers the window whole once drawn.
constexpr GdkRGBA page_frame_colour { 0x26 / 255.0, 0x26 / 255.0, 0x26 / 255.0, 1.0 };

gboolean draw_page_frame_colour(GtkWidget*, cairo_t* cr, gpointer)
{
    gdk_cairo_set_source_rgba(cr, &page_frame_colour);
    cairo_paint(cr);
    return FALSE;
}

GObjectPtr<GdkPixbuf> pixbuf_of(std::vector<std::uint8_t> const& rgba)
{
    int const size = app_config::window_icon_size;
    if (rgba.size() != static_cast<std::size_t>(size) * size * 4)
        return {};
    GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
    GObjectPtr<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4));
    g_bytes_unref(bytes);
    return pixbuf;
}

} // namespace

GtkDesktopShell::GtkDesktopShell(app_config::Identity identity, GlibUiQueue& ui)
    : m_ui(ui)
    , m_identity(identity)
    , m_loop(g_main_loop_new(nullptr, FALSE))
    , m_events(game::progress_event, game::same_progress_step)
    , m_delivery_cancel(g_cancellable_new())
{
}

Result<std::unique_ptr<GtkDesktopShell>> GtkDesktopShell::create(MainWindowOptions options, GlibUiQueue& ui)
{
    auto shell = std::make_unique<GtkDesktopShell>(options.identity, ui);
    TRY(shell->create_window(options));
    return shell;
}

Result<void> GtkDesktopShell::create_window(MainWindowOptions const& options)
{
    if (m_window)
        return failure("Unable to create window main: it exists already");
    m_assets = &options.assets;
    m_entry_address = entry_page_address(options.analytics_host);
    m_visible_at_start = options.config.visible && options.visibility == InitialVisibility::shown;
    m_put_away_at_start = options.visibility == InitialVisibility::hidden;
    m_focus_on_show = options.config.focus;
    m_functions = window_functions(options.config);
    build_window(options);
    TRY_WITH_PREFIX("Unable to create window main: ", build_web_view(options));
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    connect_signals();
    gtk_widget_show(GTK_WIDGET(m_view));
    // Realised even when it starts hidden, so the page loads and hears events
    // while the launcher waits in the tray.
    gtk_widget_realize(GTK_WIDGET(m_window));
    return {};
}

GtkDesktopShell::~GtkDesktopShell()
{
    // The page is still there to hear the answers it waits for.
    for (auto& [mark, answer] : std::exchange(m_waiting_answers, {}))
        answer();
    g_cancellable_cancel(m_delivery_cancel.get());
    if (m_delivery_timer != 0)
        g_source_remove(m_delivery_timer);
    if (m_window) {
        g_signal_handlers_disconnect_by_data(m_window, this);
        gtk_widget_destroy(GTK_WIDGET(m_window));
    }
    g_main_loop_unref(m_loop);
}

void GtkDesktopShell::build_window(MainWindowOptions const& options)
{
    auto const& config = options.config;
    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(m_window, std::string(config.title).c_str());
    gtk_window_set_default_size(m_window, config.width, config.height);
    gtk_window_set_resizable(m_window, config.resizable);
    gtk_window_set_decorated(m_window, config.decorations);
    gtk_window_set_deletable(m_window, config.closable);
    GdkGeometry limits {};
    limits.min_width = config.min_width;
    limits.min_height = config.min_height;
    gtk_window_set_geometry_hints(m_window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    if (config.transparent) {
        // With a compositor the page's unpainted parts show what lies behind
        // the window; without one the visual is plain and they stay dark.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(m_window))))
            gtk_widget_set_visual(GTK_WIDGET(m_window), visual);
        gtk_widget_set_app_paintable(GTK_WIDGET(m_window), TRUE);
    }
    // Before the web view, which draws over it.
    g_signal_connect(m_window, "draw", G_CALLBACK(&draw_page_frame_colour), nullptr);
    if (auto icon = pixbuf_of(options.icon_rgba))
        gtk_window_set_icon(m_window, icon.get());
}

void GtkDesktopShell::connect_signals()
{
    g_signal_connect(m_window, "delete-event", G_CALLBACK(&GtkDesktopShell::on_delete), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(&GtkDesktopShell::on_destroy), this);
    g_signal_connect(m_window, "notify::is-active", G_CALLBACK(&GtkDesktopShell::on_active_changed), this);
    g_signal_connect(m_window, "realize", G_CALLBACK(&GtkDesktopShell::on_realize), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(&GtkDesktopShell::on_window_state), this);
    g_signal_connect(m_view, "button-press-event", G_CALLBACK(&GtkDesktopShell::on_button_press), this);
    g_signal_connect(m_content.get(), "script-message-with-reply-received::tervak",
        G_CALLBACK(&GtkDesktopShell::on_script_message), this);
}

void GtkDesktopShell::open_page(PageBridge& bridge)
{
    m_bridge = &bridge;
    webkit_web_view_load_uri(m_view, m_entry_address.c_str());
    if (m_visible_at_start) {
        gtk_window_set_focus_on_map(m_window, m_focus_on_show);
        gtk_widget_show(GTK_WIDGET(m_window));
    } else if (m_put_away_at_start) {
        take_step(m_put_away.put_away());
    }
}

int GtkDesktopShell::run_event_loop()
{
    g_main_loop_run(m_loop);
    return m_exit_code.load();
}

void GtkDesktopShell::hide_window()
{
    if (m_window)
        gtk_widget_hide(GTK_WIDGET(m_window));
}

void GtkDesktopShell::take_step(PutAwayStep step)
{
    if (!m_window)
        return;
    switch (step) {
    case PutAwayStep::none:
        break;
    case PutAwayStep::hide:
        gtk_widget_hide(GTK_WIDGET(m_window));
        // A window that hides while minimised maps as an icon again when it
        // is next shown; a later start and a sign-in link only show and focus
        // it, and the player would find it still minimised.
        gtk_window_deiconify(m_window);
        break;
    case PutAwayStep::minimise:
        // A hidden window maps as an icon from the first; a shown one is
        // minimised where it stands.
        gtk_window_iconify(m_window);
        gtk_widget_show(GTK_WIDGET(m_window));
        break;
    }
}

void GtkDesktopShell::request_exit(int exit_code)
{
    m_exit_code.store(exit_code);
    g_main_loop_quit(m_loop);
}

Result<void> GtkDesktopShell::emit(std::string_view event, json::JsonText payload)
{
    if (m_events.push(event, std::move(payload)))
        m_ui.post([this] { deliver_events(); });
    return {};
}

void GtkDesktopShell::deliver_events()
{
    m_last_delivery = std::chrono::steady_clock::now();
    bool const sent = send_to_page(m_events.take(), &GtkDesktopShell::on_events_evaluated);
    // The page runs the scripts and the answers in the order they were sent.
    run_due_answers();
    if (!sent)
        events_delivered();
}

void GtkDesktopShell::answer_after_events(std::function<void()> answer)
{
    auto const mark = m_events.mark();
    if (m_events.taken_through(mark)) {
        answer();
        return;
    }
    m_waiting_answers.emplace_back(mark, std::move(answer));
    if (m_events.start_delivery())
        deliver_events();
}

void GtkDesktopShell::run_due_answers()
{
    auto const due = std::ranges::find_if(
        m_waiting_answers, [this](auto const& waiting) { return !m_events.taken_through(waiting.first); });
    std::vector<std::pair<std::uint64_t, std::function<void()>>> answers(
        std::make_move_iterator(m_waiting_answers.begin()), std::make_move_iterator(due));
    m_waiting_answers.erase(m_waiting_answers.begin(), due);
    for (auto& [mark, answer] : answers)
        answer();
}

bool GtkDesktopShell::send_to_page(std::vector<PageEvent> const& events, GAsyncReadyCallback evaluated)
{
    // An event is for the launcher's own page only: never a foreign one, nor
    // a view that no longer shows a page.
    char const* uri = m_view && !m_given_up_view ? webkit_web_view_get_uri(m_view) : nullptr;
    if (events.empty() || !uri || !is_app_page(uri))
        return false;
    // Every payload is a whole JSON value (only the JSON writer makes one),
    // so no text of it can end a call early.
    auto const script = page_script(events);
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
        nullptr, m_delivery_cancel.get(), evaluated, this);
    return true;
}

void GtkDesktopShell::on_events_evaluated(GObject* view, GAsyncResult* result, gpointer self)
{
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
        g_object_unref(value);
    bool const shell_gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_clear_error(&error);
    // A script that failed in the page is over all the same.
    if (!shell_gone)
        static_cast<GtkDesktopShell*>(self)->events_delivered();
}

void GtkDesktopShell::events_delivered()
{
    if (!m_events.finish_delivery())
        return;
    // What came while the page ran the last delivery goes at the page's next
    // frame at the soonest: a page that has to take every progress event of
    // an install stops answering the player. A step that the next one waits
    // behind stands for a whole frame from now: the page, busy for a frame
    // or more, draws only once the scripts sent to it stop coming.
    auto const since = m_events.next_is_another_step() ? std::chrono::steady_clock::duration {}
                                                       : std::chrono::steady_clock::now() - m_last_delivery;
    if (since >= delivery_interval) {
        deliver_events();
        return;
    }
    auto const wait = std::chrono::ceil<std::chrono::milliseconds>(delivery_interval - since);
    m_delivery_timer
        = g_timeout_add(static_cast<guint>(wait.count()), &GtkDesktopShell::on_delivery_due, this);
}

gboolean GtkDesktopShell::on_delivery_due(gpointer self)
{
    auto* shell = static_cast<GtkDesktopShell*>(self);
    shell->m_delivery_timer = 0;
    shell->deliver_events();
    return G_SOURCE_REMOVE;
}

Result<void> GtkDesktopShell::request_main_window(game::WindowRequest request)
{
    m_ui.post([this, request] {
        if (!m_window)
            return;
        if (request != game::WindowRequest::hide)
            m_put_away.brought_back();
        switch (request) {
        case game::WindowRequest::hide:
            take_step(m_put_away.put_away());
            break;
        case game::WindowRequest::unminimize:
            gtk_window_deiconify(m_window);
            break;
        case game::WindowRequest::show:
            gtk_widget_show(GTK_WIDGET(m_window));
            break;
        case game::WindowRequest::set_focus:
            gtk_window_present(m_window);
            break;
        }
    });
    return {};
}

Result<void> GtkDesktopShell::open_url(std::string const& address)
{
    return platform::open_with_default_handler(address);
}

Result<void> GtkDesktopShell::show()
{
    if (!m_window)
        return failure("window main does not exist");
    m_put_away.brought_back();
    gtk_widget_show(GTK_WIDGET(m_window));
    return {};
}

Result<void> GtkDesktopShell::set_focus()
{
    if (!m_window)
        return failure("window main does not exist");
    m_put_away.brought_back();
    gtk_window_present(m_window);
    return {};
}

Result<void> GtkDesktopShell::minimize()
{
    if (!m_window)
        return failure("window main does not exist");
    gtk_window_iconify(m_window);
    return {};
}

Result<void> GtkDesktopShell::request_close()
{
    if (!m_window)
        return failure("window main does not exist");
    // The same delete-event the window manager's close button sends.
    gtk_window_close(m_window);
    return {};
}

Result<void> GtkDesktopShell::start_dragging()
{
    if (!m_last_press)
        return failure("no button press to move the window from");
    gtk_window_begin_move_drag(m_window, static_cast<gint>(m_last_press->button), m_last_press->x_root,
        m_last_press->y_root, m_last_press->time);
    return {};
}

Result<void> GtkDesktopShell::toggle_maximize()
{
    // The window is not maximizable: a double press on the title bar does
    // nothing, as on a window whose maximise function is switched off.
    return {};
}

void GtkDesktopShell::choose_folder(FolderDialogRequest request, FolderChoice choice)
{
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        request.title.c_str(), m_window, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Выбрать", "Отмена");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    if (request.start_folder)
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), request.start_folder->c_str());
    auto* pending = new FolderChoice(std::move(choice));
    g_object_set_data_full(G_OBJECT(dialog), "tervak-choice", pending,
        [](gpointer data) { delete static_cast<FolderChoice*>(data); });
    g_signal_connect(dialog, "response",
        G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
            std::optional<std::string> folder;
            if (response == GTK_RESPONSE_ACCEPT) {
                if (gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))) {
                    folder = chosen;
                    g_free(chosen);
                }
            }
            (*static_cast<FolderChoice*>(data))(std::move(folder));
            g_object_unref(native);
        }),
        pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

gboolean GtkDesktopShell::on_delete(GtkWidget*, GdkEvent*, gpointer self)
{
    auto* shell = static_cast<GtkDesktopShell*>(self);
    // Without a handler, or when it refuses, the window stays.
    if (shell->m_close_handler && shell->m_close_handler() == app::CloseResponse::allow)
        return FALSE;
    return TRUE;
}

void GtkDesktopShell::on_destroy(GtkWidget*, gpointer self)
{
    // The last window is gone: the launcher ends, as a desktop application
    // does when its last window closes.
    auto* shell = static_cast<GtkDesktopShell*>(self);
    shell->m_window = nullptr;
    shell->m_view = nullptr;
    shell->request_exit(0);
}

gboolean GtkDesktopShell::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self)
{
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
        static_cast<GtkDesktopShell*>(self)->m_last_press = ButtonPress { event->button,
            static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time };
    }
    return FALSE;
}

void GtkDesktopShell::on_active_changed(GObject*, GParamSpec*, gpointer self)
{
    auto* shell = static_cast<GtkDesktopShell*>(self);
    bool const active = gtk_window_is_active(shell->m_window);
    (void)shell->emit(focus_changed_event, json::to_json_text(active));
}

void GtkDesktopShell::on_web_process_terminated(
    WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self)
{
    static_cast<GtkDesktopShell*>(self)->page_process_ended(reason);
}

void GtkDesktopShell::page_process_ended(WebKitWebProcessTerminationReason reason)
{
    g_warning("the page's web process ended (reason %d)", static_cast<int>(reason));
    // The launcher never ends the process itself; should the engine end it
    // on purpose, it starts the next one itself.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    // The core goes on meanwhile: the page loaded again asks it what runs,
    // as a page does at every start.
    if (m_page_ends.note_end(PageProcessEnds::Clock::now()) == AfterPageEnd::load_again) {
        g_warning("loading the page again");
        m_ui.post([this] {
            if (m_view && !m_given_up_view)
                webkit_web_view_load_uri(m_view, m_entry_address.c_str());
        });
        return;
    }
    g_warning("the page keeps ending: it is not loaded again");
    show_page_failure();
}

void GtkDesktopShell::show_page_failure()
{
    if (!m_window || !m_view || m_given_up_view)
        return;
    // Kept, not destroyed: the automation session and the answers still owed
    // to the page refer to it.
    m_given_up_view = GObjectPtr<WebKitWebView>::ref(m_view);
    gtk_container_remove(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    GtkWidget* message = page_failure_view([this] { request_exit(0); });
    gtk_container_add(GTK_CONTAINER(m_window), message);
    gtk_widget_show_all(message);
}

gboolean GtkDesktopShell::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self)
{
    // The player restored the minimised window from the task list: it is in
    // sight, and a tray host that appears now leaves it there. A window that
    // the launcher hides is withdrawn before its icon state goes.
    auto const out_of_sight = GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN;
    if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) && !(event->new_window_state & out_of_sight))
        static_cast<GtkDesktopShell*>(self)->m_put_away.brought_back();
    return FALSE;
}

void GtkDesktopShell::on_realize(GtkWidget* widget, gpointer self)
{
    // The functions are listed one by one: window managers read "all but"
    // lists unevenly, and a window that is not maximizable must offer no
    // maximise button or command anywhere.
    GdkWindow* window = gtk_widget_get_window(widget);
    gdk_window_set_functions(window, static_cast<GtkDesktopShell*>(self)->m_functions);
    // The display server fills the window with its background the moment it
    // maps, before GTK has drawn its first frame; GTK sets none for a window
    // that paints itself. The call has no successor in GTK 3.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(window, &page_frame_colour);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

} // namespace tervak::shell::gtk
