#include "account/yandex_login_finish.h"

#include "account/account_context.h"
#include "account/analytics_goals.h"
#include "account/auth_credentials.h"
#include "account/auth_member_mask.h"
#include "account/diagnostics.h"
#include "account/oauth_server.h"
#include "base/ascii_characters.h"
#include "base/utf8_validation.h"
#include "core/debqa_log.h"
#include "core/persisted_state_store.h"
#include "core/text_trim.h"
#include "net/http_client.h"
#include "json/write.h"

#include <algorithm>

namespace tervak::account {

namespace {

constexpr std::uint64_t login_result_body_limit = 1024 * 1024;

// Everything but the unreserved characters of RFC 3986 as "%XX", so that the
// state cannot add pairs or a fragment to the address (a 64-hex state stays
// as it is).
std::string query_value_encoded(std::string_view value)
{
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string encoded;
    for (auto const c : value) {
        auto const byte = static_cast<unsigned char>(c);
        bool const unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0x0F];
        }
    }
    return encoded;
}

using base::is_ascii_digit;

// Sub-steps of a successful answer: both values are checked before either is stored.
Result<void> complete_sign_in(AccountContext& context, YandexLoginResult const& result)
{
    if (auto const missing = login_missing_token_error(result.auth))
        return failure(*missing);
    auto const token = std::string(core::trim_whitespace(*result.auth));
    auto const user_id_field = result.yandex ? result.yandex->id : std::nullopt;
    if (auto const missing = login_missing_user_id_error(user_id_field))
        return failure(*missing);
    auto const user_id = std::string(core::trim_whitespace(*user_id_field));
    if (!std::ranges::all_of(user_id, is_ascii_digit))
        return failure("Yandex user ID must contain only digits");
    TRY(store_auth_token(token));
    TRY(core::update_persisted_state([&](core::PersistedState& state) -> Result<void> {
        state.yandex_id = user_id;
        return {};
    }));
    core::log_debqa_sensitive(
        "OAuth credentials stored\nyandexId: " + user_id + "\nauth token: " + std::string(secret_mask));
    emit_analytics_goal(context, goal::authorization_success);
    return {};
}

// The page reads only `ok`, and third-party web analytics runs beside it:
// the token stays on this side.
YandexLoginResult without_token(YandexLoginResult result)
{
    result.auth.reset();
    return result;
}

// The response as the log may show it. A body that reads is logged as its
// record without the token, since the array form carries the token without
// a name that a mask could find; one that does not read only with its "auth"
// members masked, and an array that does not read not at all.
std::string loggable_body(Result<YandexLoginResult> const& parsed, std::string_view body)
{
    if (parsed) {
        if (auto const record = json::write_value(without_token(*parsed)))
            return record->dump();
        return std::string(secret_mask);
    }
    auto const first = body.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && body[first] == '[')
        return std::string(secret_mask);
    return mask_auth_members(body);
}

} // namespace

Result<YandexLoginResult> finish_yandex_login(AccountContext& context, std::string_view state)
{
    auto const trimmed_state = core::trim_whitespace(state);
    if (trimmed_state.empty())
        return failure("Yandex auth state must not be empty");
    auto const& servers = context.sign_in.servers;
    auto const endpoint
        = TRY(oauth_endpoint_url(oauth_server_base_url(servers), oauth_result_endpoint, servers));
    auto const address = endpoint + "?state=" + query_value_encoded(trimmed_state);
    auto const start = std::chrono::steady_clock::now();

    auto request = net::HttpRequest::get(address);
    request.timeouts.total = context.sign_in.result_timeout;
    // The answer holds the token: https for the request and each redirect,
    // and a body no bigger than a sign-in result can plausibly be.
    request.schemes = net::SchemePolicy::https_only;
    request.body_limit = login_result_body_limit;
    auto const client = net::HttpClient::create(context.sign_in.client);
    auto const response
        = client ? client->fetch(request) : std::unexpected(net::HttpError { .text = client.error() });
    if (!response && response.error().before_response()) {
        core::log_debqa_sensitive("OAuth result request failed\nGET " + address
            + "\nerror: " + response.error().text + "\nelapsed: " + elapsed_text(start));
        return failure("Failed to check Yandex login: " + response.error().text);
    }
    if (!response)
        return failure("Failed to read Yandex login response: " + response.error().text);

    auto const status = response->head.status;
    auto const body = base::to_utf8_lossy(response->body);
    auto const parsed = parse_yandex_login_result(body);
    core::log_debqa_sensitive("OAuth result response\nGET " + address
        + "\nstatus: " + response->head.status_text() + "\nbody: " + loggable_body(parsed, body)
        + "\nelapsed: " + elapsed_text(start));

    auto const result = TRY_WITH_PREFIX("Invalid Yandex login response: ", parsed);
    if (status == 202 || result.status == "pending")
        return without_token(result);
    if (response->head.is_success() && result.ok) {
        TRY(complete_sign_in(context, result));
        return without_token(result);
    }
    return failure(login_http_error(result.message ? result.message : result.error, status));
}

} // namespace tervak::account
