#pragma once

#include "base/result.h"
#include "json/record.h"

#include <string>
#include <type_traits>

namespace tervak::account {

struct AccountContext;
class BrowserOpener;

// The answer of start_yandex_login: the new OAuth state and the start address
// opened in the browser.
struct YandexLoginStart {
    std::string state {};
    std::string auth_url {};

    bool operator==(YandexLoginStart const&) const = default;
};

constexpr auto json_record(std::type_identity<YandexLoginStart>)
{
    using namespace tervak::json;
    return describe_record<YandexLoginStart>("YandexLoginStart", field("state", &YandexLoginStart::state),
        field("authUrl", &YandexLoginStart::auth_url));
}

// Starts a browser sign-in: a fresh OAuth state, the start endpoint with
// "?state=" and that state opened in the browser by a background task (a
// failure there is only a line on standard error), the goal
// "AuthorizationStarted". Fails with the text of oauth_endpoint_url, before
// anything is logged, opened or raised.
Result<YandexLoginStart> start_yandex_login(AccountContext& context);

// Opens the address in the system browser; a failure becomes the line
// "Не удалось открыть браузер для авторизации: <error>" on standard error.
void open_browser_for_login(BrowserOpener& browser, std::string const& address);

} // namespace tervak::account
