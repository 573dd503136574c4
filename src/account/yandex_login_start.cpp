/*
 * Begins a browser sign-in by making a state, building the address that carries it and handing the
 * opening to a background task. The caller gets the state and address without waiting for the
 * browser, and finish_yandex_login later asks for the outcome by that state.
 */
#include "account/yandex_login_start.h"

#include "account/account_context.h"
#include "account/analytics_goals.h"
#include "account/diagnostics.h"
#include "account/oauth_server.h"
#include "core/debqa_log.h"
#include "core/random_id.h"

namespace tervak::account {

namespace {

constexpr std::string_view browser_failure_prefix = "Не удалось открыть браузер для авторизации: ";

} // namespace

Result<YandexLoginStart> start_yandex_login(AccountContext& context)
{
    auto const& servers = context.sign_in.servers;
    auto const base = oauth_server_base_url(servers);
    auto state = core::generate_random_id();
    auto const endpoint = TRY(oauth_endpoint_url(base, oauth_start_endpoint, servers));
    auto auth_url = endpoint + "?state=" + state;
    core::log_debqa_sensitive("OAuth authorization start URL: " + auth_url);
    auto& browser = context.browser;
    // The task holds its own copy of the address, since auth_url is moved into the answer below,
    // perhaps before the task runs. The browser is held by reference and must outlive the task.
    auto const started = context.tasks.start(
        [&browser, address = auth_url](std::stop_token) { open_browser_for_login(browser, address); });
    // Without a thread the browser stays closed, just as when it refuses to
    // open; the page goes on waiting and the player may start again.
    if (!started)
        write_standard_error_line(std::string(browser_failure_prefix) + started.error());
    emit_analytics_goal(context, goal::authorization_started);
    return YandexLoginStart { std::move(state), std::move(auth_url) };
}

void open_browser_for_login(BrowserOpener& browser, std::string const& address)
{
    // Runs on the background task, where no caller waits for a result, so the error ends here.
    if (auto const opened = browser.open_url(address); !opened)
        write_standard_error_line(std::string(browser_failure_prefix) + opened.error());
}

} // namespace tervak::account
