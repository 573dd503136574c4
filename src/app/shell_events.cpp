/*
 * Turns tray, window, second-start and deep-link events into actions on the shared
 * ShellEventContext, keeping no state of its own. Window changes go through send_window_requests,
 * exits through request_exit, and links to the deep-link service or the sign-in. The set-up code
 * in startup.cpp connects the handlers; second starts are posted to the UI thread once set-up is
 * through.
 */
#include "app/shell_events.h"

#include "account/oauth_deep_link.h"
#include "core/launcher_flags.h"
#include "core/persisted_state_store.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tervak::app {

namespace {

// Each request may fail on its own; the next one is still sent.
void send_window_requests(game::ApplicationShell& shell, std::initializer_list<game::WindowRequest> requests)
{
    for (auto const request : requests)
        (void)shell.request_main_window(request);
}

bool has_argument(std::span<std::string const> arguments, std::string_view wanted)
{
    return std::ranges::find(arguments, wanted) != arguments.end();
}

} // namespace

void on_tray_icon_event(ShellEventContext& context, TrayIconEvent const& event)
{
    if (event.kind != TrayEventKind::click || event.button != MouseButton::left
        || event.state != MouseButtonState::up)
        return;
    send_window_requests(context.shell,
        { game::WindowRequest::unminimize, game::WindowRequest::show, game::WindowRequest::set_focus });
}

void on_tray_menu_event(ShellEventContext& context, std::string_view item_id)
{
    if (item_id == quit_menu_item)
        context.request_exit(0);
}

CloseResponse on_main_window_event(ShellEventContext& context, WindowEvent event)
{
    // The update flag is tested before the settings are read, so a close during an update never
    // reaches the hide or exit choice.
    if (event != WindowEvent::close_requested || core::LAUNCHER_UPDATE_IN_PROGRESS.load())
        return CloseResponse::allow;
    auto const state = core::load_persisted_state();
    if (state && state->close_action == core::CloseAction::Exit)
        context.request_exit(0);
    else
        send_window_requests(context.shell, { game::WindowRequest::hide });
    // Exit is refused here too: the launcher ends through request_exit, not through the window
    // closing.
    return CloseResponse::prevent;
}

void on_second_instance(
    ShellEventContext& context, std::span<std::string const> arguments, std::filesystem::path const&)
{
    context.deep_links.handle_second_start(arguments);
    if (has_argument(arguments, "--uninstall")) {
        core::UNINSTALL_REQUESTED.exchange(true);
        (void)context.shell.emit(uninstall_requested_event, json::JsonText::null());
    }
    // Tested last, so an autostart that also carries a link or "--uninstall" still has those
    // handled; only the window stays as it is.
    if (has_argument(arguments, "--autostart"))
        return;
    send_window_requests(context.shell, { game::WindowRequest::show, game::WindowRequest::set_focus });
}

void on_deep_link_urls(ShellEventContext& context, std::string_view payload)
{
    // With exceptions off, malformed text gives a discarded value, which the next check drops.
    auto const value = nlohmann::json::parse(payload, nullptr, false);
    if (value.is_discarded() || !value.is_array())
        return;
    // URLs are gathered before one is handled: for an array of a valid URL and the number 5, the 5
    // returns early and the sign-in gets nothing.
    std::vector<std::string> urls;
    for (auto const& element : value) {
        if (!element.is_string())
            return;
        auto url = normalized_absolute_url(element.get_ref<std::string const&>());
        if (!url)
            return;
        urls.push_back(std::move(*url));
    }
    for (auto const& url : urls)
        account::handle_oauth_deep_link(context.account, url);
}

} // namespace tervak::app
