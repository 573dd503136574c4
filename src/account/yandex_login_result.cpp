/*
 * Reads a sign-in response into a record and supplies the failure texts for one that parsed but
 * cannot complete a sign-in; from the two checks, none means go on.
 */
#include "account/yandex_login_result.h"

#include "core/text_trim.h"
#include "net/http_status.h"
#include "json/read.h"

namespace tervak::account {

namespace {

// Blank counts as absent because complete_sign_in trims the value, which would leave an empty one
// to store.
bool is_missing(std::optional<std::string> const& text) { return !text || core::is_blank(*text); }

} // namespace

Result<YandexLoginResult> parse_yandex_login_result(std::string_view body)
{
    return json::parse_document<YandexLoginResult>(body, json::Input::Text);
}

std::optional<std::string> login_missing_token_error(std::optional<std::string> const& token)
{
    if (is_missing(token))
        return "Yandex login response does not contain auth token";
    return std::nullopt;
}

std::optional<std::string> login_missing_user_id_error(std::optional<std::string> const& user_id)
{
    if (is_missing(user_id))
        return "Yandex login response does not contain user ID";
    return std::nullopt;
}

std::string login_http_error(std::optional<std::string> const& text, int status)
{
    // A text that is present but empty is still returned; only an absent one falls back to the
    // status.
    if (text)
        return *text;
    return "Yandex login failed with HTTP " + net::status_text(status);
}

} // namespace tervak::account
