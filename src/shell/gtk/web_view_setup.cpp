// The web view of window "main": its context with the application's scheme,
// the data folders, the page scripts of the bridge, the navigation policy and
// automation.

#include "shell/app_origin.h"
#include "shell/assets/asset_request.h"
#include "shell/assets/page_headers.h"
#include "shell/bridge/grant_check.h"
#include "shell/gtk/gtk_desktop_shell.h"
#include "shell/gtk/page_scripts.h"

#include "platform/url_opener.h"

#include <libsoup/soup.h>

#include <charconv>
#include <string>

namespace tervak::shell::gtk {

namespace {

// User data of the scheme handler. build_web_view allocates it, and the web context deletes it
// through the destroy function given at registration. The assets are only pointed to, so the table
// has to outlive the context, while the headers are held by value.
struct SchemeSource {
    AssetTable const* assets;
    PageHeaders headers;
};

// Answers one request for the application's scheme. A null address, one that is not an app page
// and a path that resolves to nothing all leave found empty, so they share the single not-found
// reply below.
void serve_asset(WebKitURISchemeRequest* request, gpointer data)
{
    auto const* source = static_cast<SchemeSource const*>(data);
    char const* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<AssetResponse> found;
    if (uri && is_app_page(uri)) {
        found = resolve_asset_request(*source->assets, webkit_uri_scheme_request_get_path(request),
            [](LookupNote note, std::string_view key) {
                // key is a string_view and need not end in a null character, so its length is
                // passed along with %.*s.
                if (note == LookupNote::fallback)
                    g_debug("page asset fallback to %.*s", static_cast<int>(key.size()), key.data());
                else
                    g_warning("page asset not found: %.*s", static_cast<int>(key.size()), key.data());
            });
    }
    if (!found) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri ? uri : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The bytes move into a heap vector that the GBytes deletes with its last reference. The body
    // therefore stays valid after this function returns, while WebKit may still be reading the
    // stream.
    auto* bytes = new std::vector<std::uint8_t>(std::move(found->bytes));
    GBytes* body = g_bytes_new_with_free_func(
        bytes->data(), bytes->size(),
        [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); }, bytes);
    gsize const size = g_bytes_get_size(body);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
    // The stream holds its own reference to the body, so this one can go.
    g_bytes_unref(body);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    // The type here and the headers below go by the key that the lookup returned, not by the path
    // that was asked for, so a fallback gets those that belong to the returned key.
    webkit_uri_scheme_response_set_content_type(
        response.get(), source->headers.content_type_of(found->key).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (auto const& field : source->headers.headers_for(found->key, query_of_address(uri), app_origin))
        soup_message_headers_append(headers, field.name.c_str(), field.value.c_str());
    // The response takes ownership of the headers, which is why they are not unreferenced here.
    // They have to be set before the response is handed to the request.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Addresses that need no network fetch of their own. The prefixes are matched in lower case only,
// which is how WebKit writes the scheme of a parsed address.
bool is_inert_frame_address(std::string_view uri)
{
    return uri.starts_with("about:") || uri.starts_with("data:") || uri.starts_with("blob:");
}

bool is_web_address(std::string_view uri)
{
    return uri.starts_with("http://") || uri.starts_with("https://");
}

// Opens an address the player followed out of the page with the system's
// handler, when the opener's scope allows it.
void open_outside(std::string_view uri)
{
    // An address outside the scope is simply dropped, and the result of the launch is not reported
    // back to the page.
    if (check_opener_scope(app_config::page_grants().opener, uri))
        (void)platform::open_with_default_handler(std::string(uri));
}

// TRUE means that the decision is settled here; FALSE leaves it to WebKit's default handling. One
// load can come through twice, first as a navigation and then as a response: a script that sends
// the window's own document to an https address passes the first check as a web address and is
// stopped by the second.
gboolean decide_policy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        std::string_view const uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // Tested before the link check, so a link from one app page to another stays in the window
        // instead of going to the system's handler.
        if (is_app_page(uri) || is_inert_frame_address(uri))
            return FALSE;
        // A link the player followed in the page leaves the window for the
        // system's handler, as a new window does. A script's click has no
        // gesture; a click inside a frame never gets here (frame_link_script).
        if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
            if (webkit_navigation_action_is_user_gesture(action))
                open_outside(uri);
            // Applies with or without a gesture: a link click made by a script is refused and
            // opens nothing outside either.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // Frames of the page may load web pages (the analytics frame's own
        // policy lets it load none); the window's own document may not, which
        // the response decision below holds, as only it knows which frame a
        // load is for.
        if (is_web_address(uri))
            return FALSE;
        // What remains is neither an app page, an inert address, a followed link nor a web
        // address, for instance a script that sets the location to a mailto address.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // The request is refused whatever its address, so no second window comes of it; a user gesture
    // only adds the attempt to open the address outside.
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        if (webkit_navigation_action_is_user_gesture(action))
            open_outside(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // Subresources and the documents of inner frames go on from here. Past this line the
        // response is the window's own document, which has to be an app page; a null address
        // counts as not being one.
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response))
            return FALSE;
        char const* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        if (uri && is_app_page(uri))
            return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    }
    // Each case above returns, so only a decision type that the switch does not list gets this
    // far.
    return FALSE;
}

void add_page_scripts(WebKitUserContentManager* content)
{
    std::string const pattern = std::string(app_origin) + "/*";
    char const* const allowed[] = { pattern.c_str(), nullptr };
    // The std::string copies supply the null-terminated text that the C functions need and a
    // string_view does not promise.
    WebKitUserScript* bridge = webkit_user_script_new_for_world(std::string(bridge_world_script).c_str(),
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world,
        allowed, nullptr);
    WebKitUserScript* page = webkit_user_script_new(std::string(page_world_script).c_str(),
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    WebKitUserScript* frames = webkit_user_script_new_for_world(std::string(frame_link_script).c_str(),
        WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, frame_world,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_content_manager_add_script(content, page);
    webkit_user_content_manager_add_script(content, frames);
    // The content manager keeps its own references to the scripts, so the ones from their creation
    // are released here.
    webkit_user_script_unref(bridge);
    webkit_user_script_unref(page);
    webkit_user_script_unref(frames);
}

// The stand-in tag's certificate comes from the demo's own authority, which
// the web view does not know; it is accepted for that host alone. One that
// cannot be read leaves the tag to fail as an untrusted one would.
void allow_certificate(WebKitWebContext* context, AnalyticsHostOverride const& analytics_host)
{
    GError* error = nullptr;
    GObjectPtr<GTlsCertificate> certificate(
        g_tls_certificate_new_from_file(analytics_host.certificate.c_str(), &error));
    if (!certificate) {
        g_warning("the analytics host's certificate cannot be read: %s", error ? error->message : "");
        g_clear_error(&error);
        return;
    }
    // The exception is for this certificate on this host; a different certificate there still goes
    // through the usual checks.
    webkit_web_context_allow_tls_certificate_for_host(
        context, certificate.get(), std::string(host_name_of(analytics_host.host)).c_str());
}

// The caller owns the returned info and has to unref it.
WebKitApplicationInfo* application_info(app_config::Identity const& identity)
{
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(identity.identifier).c_str());
    // The parts start at 0, and from_chars leaves its target alone when it fails, so missing or
    // unreadable parts count as 0. "1.5" gives 1, 5, 0 and "1.5.2-beta" gives 1, 5, 2. A number
    // too large for 64 bits also ends the parsing.
    guint64 parts[3] {};
    std::string_view rest = identity.version;
    for (auto& part : parts) {
        auto const [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), part);
        if (error != std::errc())
            break;
        rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
        // Removes a single dot, so "1..5" fails at its second part and gives 1, 0, 0.
        if (rest.starts_with('.'))
            rest.remove_prefix(1);
    }
    webkit_application_info_set_version(info, parts[0], parts[1], parts[2]);
    return info;
}

} // namespace

// Works from the inside out: data manager, context with its scheme, content manager with its
// scripts, then the view that joins them. Each failure return comes before the view is created, so
// a failed call leaves no new view behind.
Result<void> GtkDesktopShell::build_web_view(MainWindowOptions const& options)
{
    auto const& folders = options.data_folders;
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", folders.data.c_str(), "base-cache-directory", folders.cache.c_str(), nullptr));
    m_context = GObjectPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(data.get()));
    if (!m_context)
        return failure("the web context cannot be created");

    // The registration below passes ownership of source to the context, together with the function
    // that deletes it.
    auto* source = new SchemeSource { m_assets, TRY(built_in_page_headers()) };
    webkit_web_context_register_uri_scheme(m_context.get(), std::string(app_scheme).c_str(), &serve_asset,
        source, [](gpointer owned) { delete static_cast<SchemeSource*>(owned); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context.get());
    // Secure keeps the scheme's loads from being treated as mixed content, and CORS-enabled lets
    // requests to it follow the cross-origin rules. Both are set before the view exists, and so
    // before its first load.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(app_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(app_scheme).c_str());

    // Without an override, or with one that names no certificate, the web view's certificate
    // checks stay as they are.
    if (options.analytics_host && !options.analytics_host->certificate.empty())
        allow_certificate(m_context.get(), *options.analytics_host);

    m_content = GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new());
    // The handler exists in bridge_world alone, under the name that bridge_world_script looks up
    // as soon as it starts. The variant with a reply makes postMessage return a promise, which
    // that script's then() depends on.
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            m_content.get(), message_handler_name, bridge_world))
        return failure("the page's message handler cannot be registered");
    add_page_scripts(m_content.get());

    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_enable_javascript(settings.get(), TRUE);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);

    bool const automation = options.automation == Automation::allowed;
    // The context, the content manager and the automation flag can be set only while the view is
    // being constructed, so they are passed as properties here and not through setters later.
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(),
        "user-content-manager", m_content.get(), "settings", settings.get(), "is-controlled-by-automation",
        automation ? TRUE : FALSE, nullptr));
    // With alpha 0, what lies behind the view shows through wherever the page paints nothing.
    if (options.config.transparent) {
        GdkRGBA const clear { 0, 0, 0, 0 };
        webkit_web_view_set_background_color(m_view, &clear);
    }
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(&decide_policy), nullptr);
    // An application page has no browser menu (no reload, no back, no inspector).
    g_signal_connect(m_view, "context-menu",
        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                        gpointer) -> gboolean { return TRUE; }),
        nullptr);
    g_signal_connect(m_view, "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) -> gboolean {
            // Only logs the failure; FALSE lets WebKit go on with its own error handling.
            g_warning("page load failed: %s: %s", uri, error ? error->message : "");
            return FALSE;
        }),
        nullptr);
    g_signal_connect(
        m_view, "web-process-terminated", G_CALLBACK(&GtkDesktopShell::on_web_process_terminated), this);
    // Files dropped on the window are the shell's: the view is no drop target,
    // so a drop never navigates it away from the page.
    gtk_drag_dest_unset(GTK_WIDGET(m_view));

    if (automation) {
        // Comes after the view is built, because a session is later handed m_view. The handlers
        // hold a bare pointer to the shell, which therefore has to outlive the signals.
        webkit_web_context_set_automation_allowed(m_context.get(), TRUE);
        g_signal_connect(m_context.get(), "automation-started",
            G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                auto* shell = static_cast<GtkDesktopShell*>(self);
                WebKitApplicationInfo* info = application_info(shell->m_identity);
                webkit_automation_session_set_application_info(session, info);
                webkit_application_info_unref(info);
                // A session that asks for a view gets the existing window's view, not a new one.
                // This needs the view to have been constructed as controlled by automation. The
                // view itself is the user data here, not the shell.
                g_signal_connect(session, "create-web-view",
                    G_CALLBACK(+[](WebKitAutomationSession*, gpointer view) -> WebKitWebView* {
                        return WEBKIT_WEB_VIEW(view);
                    }),
                    shell->m_view);
            }),
            this);
    }
    return {};
}

// Takes one call from the bridge script and settles the script's promise. TRUE tells WebKit that
// the reply is taken care of, even when it is sent only after this function has returned.
gboolean GtkDesktopShell::on_script_message(
    WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer self)
{
    auto* shell = static_cast<GtkDesktopShell*>(self);
    // Where the call comes from is settled here, natively: the window's
    // document must be the application's own page.
    char const* uri = webkit_web_view_get_uri(shell->m_view);
    CallOrigin const origin { .local = uri && is_app_page(uri), .window_label = "main" };
    std::string text;
    // A message that is not a string leaves text empty and is still passed on, so the bridge
    // decides how to answer it.
    if (jsc_value_is_string(message)) {
        gchar* content = jsc_value_to_string(message);
        text = content;
        g_free(content);
    }
    // Keeps the reply alive after this function returns. The matching unref follows its use in the
    // closure below, so answer has to be called exactly once: without a call the reference is
    // never released, and a second call would use a reply already given up.
    webkit_script_message_reply_ref(reply);
    // The message only lends its context, so ::ref takes a reference of our own; the reply's value
    // has to be created in that context later. The shared_ptr lets the outer and the inner closure
    // share that one reference.
    auto context = GObjectPtr<JSCContext>::ref(jsc_value_get_context(message));
    auto answer = [shell, reply, context = std::make_shared<GObjectPtr<JSCContext>>(std::move(context))](
                      std::string envelope) {
        // The events emitted before the answer still reach the page first.
        shell->answer_after_events([reply, context, envelope = std::move(envelope)] {
            GObjectPtr<JSCValue> value(jsc_value_new_string(context->get(), envelope.c_str()));
            webkit_script_message_reply_return_value(reply, value.get());
            webkit_script_message_reply_unref(reply);
        });
    };
    // Uses the same JSON shape, ok and error, as the failures that the bridge script reports
    // itself, and goes through answer so that the reply's reference is released as usual.
    if (!shell->m_bridge) {
        answer(R"({"ok":false,"error":"the launcher is not ready"})");
        return TRUE;
    }
    shell->m_bridge->handle(text, origin, std::move(answer));
    return TRUE;
}

} // namespace tervak::shell::gtk
