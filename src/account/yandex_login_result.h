#pragma once

#include "base/result.h"
#include "json/record.h"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace tervak::account {

// The Yandex profile of a sign-in result; `id` is the user id in decimal digits.
struct YandexUserInfo {
    std::optional<std::string> id {};
    std::optional<std::string> login {};
    std::optional<std::string> display_name {};
    std::optional<std::string> real_name {};
    std::optional<std::string> default_email {};
    std::optional<std::string> avatar_url {};

    bool operator==(YandexUserInfo const&) const = default;
};

// What the OAuth API's "result" endpoint answers, and the answer of
// finish_yandex_login (without the token).
struct YandexLoginResult {
    bool ok = false;
    std::optional<std::string> user_name {};
    std::optional<std::string> auth {};
    std::optional<YandexUserInfo> yandex {};
    std::optional<std::string> status {}; // "pending" while the player is still in the browser
    std::optional<std::string> error {};
    std::optional<std::string> message {};

    bool operator==(YandexLoginResult const&) const = default;
};

constexpr auto json_record(std::type_identity<YandexUserInfo>)
{
    using namespace tervak::json;
    using U = YandexUserInfo;
    return describe_record<U>("YandexUserInfo", field("id", &U::id), field("login", &U::login),
        field("displayName", &U::display_name), field("realName", &U::real_name),
        field("defaultEmail", &U::default_email), field("avatarUrl", &U::avatar_url));
}

constexpr auto json_record(std::type_identity<YandexLoginResult>)
{
    using namespace tervak::json;
    using R = YandexLoginResult;
    return describe_record<R>("YandexLoginResult", field("ok", &R::ok), field("userName", &R::user_name),
        field("auth", &R::auth), field("yandex", &R::yandex), field("status", &R::status),
        field("error", &R::error), field("message", &R::message));
}

// Reads a response body. Fails with the JSON reader's text (a missing `ok`,
// a key given twice, a value of the wrong type, trailing characters).
Result<YandexLoginResult> parse_yandex_login_result(std::string_view body);

// "Yandex login response does not contain auth token" when the token is
// absent or blank; none otherwise.
std::optional<std::string> login_missing_token_error(std::optional<std::string> const& token);

// "Yandex login response does not contain user ID" when the user id is absent
// or blank; none otherwise.
std::optional<std::string> login_missing_user_id_error(std::optional<std::string> const& user_id);

// The response's own text when there is one, else "Yandex login failed with
// HTTP " and the status ("403 Forbidden").
std::string login_http_error(std::optional<std::string> const& text, int status);

} // namespace tervak::account
