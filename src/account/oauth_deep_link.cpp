/*
 * Recognises sign-in completion links and offers their state to the page in two ways.
 * handle_oauth_deep_link extracts the state, stores it in PENDING_OAUTH_STATE and then emits it as
 * an event; consume_pending_oauth_deep_link hands out the stored copy once. The mutex inside the
 * holder lets both run on different threads.
 */
#include "account/oauth_deep_link.h"

#include "account/account_context.h"
#include "base/ascii_case.h"
#include "core/debqa_log.h"
#include "net/percent_encoding.h"
#include "json/write.h"

#include <utility>

#include <algorithm>

namespace tervak::account {

namespace {

constexpr std::size_t oauth_state_length = 64;

bool is_ascii_hex_digit(char c) { return net::hex_digit_value(c).has_value(); }

// The value of the first pair whose key is exactly "state"; pairs without "="
// are skipped.
std::optional<std::string_view> first_state_value(std::string_view query)
{
    // For "a&state=x&state=y" the pair "a" is skipped and "x" is returned. Without a further "&",
    // end is npos and the pair is the whole rest.
    while (true) {
        auto const end = query.find('&');
        auto const pair = query.substr(0, end);
        if (auto const equals = pair.find('=');
            equals != std::string_view::npos && pair.substr(0, equals) == "state")
            return pair.substr(equals + 1);
        if (end == std::string_view::npos)
            return std::nullopt;
        query.remove_prefix(end + 1);
    }
}

} // namespace

void PendingOAuthState::replace(std::string state)
{
    std::lock_guard lock(m_mutex);
    m_state = std::move(state);
}

std::optional<std::string> PendingOAuthState::take()
{
    std::lock_guard lock(m_mutex);
    // Reading and clearing under one lock means two callers cannot both receive the same state.
    return std::exchange(m_state, std::nullopt);
}

std::optional<std::string> oauth_state_from_deep_link(std::string_view url)
{
    if (!url.starts_with(oauth_deep_link_prefix))
        return std::nullopt;
    auto query = url.substr(oauth_deep_link_prefix.size());
    query = query.substr(0, query.find('#'));
    auto const value = first_state_value(query);
    // Only the first "state" pair is judged: when it is malformed, a later well-formed one is not
    // tried.
    if (!value || value->size() != oauth_state_length || !std::ranges::all_of(*value, is_ascii_hex_digit))
        return std::nullopt;
    std::string state(*value);
    std::ranges::transform(state, state.begin(), base::ascii_lower);
    return state;
}

void handle_oauth_deep_link(AccountContext& context, std::string_view url)
{
    core::log_debqa_sensitive("OAuth deep link received: " + std::string(url));
    auto state = oauth_state_from_deep_link(url);
    if (!state)
        return;
    // Stored before the event goes out, so a page that is not listening yet can still fetch the
    // state, and one that consumes on the event finds it there.
    PENDING_OAUTH_STATE.replace(*state);
    if (context.window.exists()) {
        (void)context.window.show();
        (void)context.window.set_focus();
    }
    (void)context.events.emit(oauth_deep_link_event, json::to_json_text(nlohmann::ordered_json(*state)));
}

std::optional<std::string> consume_pending_oauth_deep_link() { return PENDING_OAUTH_STATE.take(); }

} // namespace tervak::account
