#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tervak::account {

struct AccountContext;

// The link the browser opens at the end of a sign-in; the query follows directly.
inline constexpr std::string_view oauth_deep_link_prefix = "tervak://oauth/yandex/complete?";
inline constexpr std::string_view oauth_deep_link_event = "launcher://oauth-deep-link";

// The OAuth state of the last accepted sign-in link, until the page takes it.
// A later link replaces it; it lives only in memory.
class PendingOAuthState {
public:
    void replace(std::string state);
    // The kept state, leaving none behind.
    std::optional<std::string> take();

private:
    std::mutex m_mutex;
    std::optional<std::string> m_state;
};

inline PendingOAuthState PENDING_OAUTH_STATE;

// The state of a sign-in completion link, lower-cased, or none when the URL
// is not one: the exact prefix, then the first "state" pair of the query
// (before any "#") with exactly 64 hexadecimal digits, taken without decoding
// or trimming.
std::optional<std::string> oauth_state_from_deep_link(std::string_view url);

// Every deep link the launcher receives (at start and from later starts).
// Logs it in debug-QA mode; for a sign-in completion link keeps the state in
// PENDING_OAUTH_STATE, shows and focuses the window "main" when it exists, and
// emits "launcher://oauth-deep-link" with the state. Other links are ignored.
// Failures of the window or the event are ignored.
void handle_oauth_deep_link(AccountContext& context, std::string_view url);

// The kept state, or none; none is kept afterwards.
std::optional<std::string> consume_pending_oauth_deep_link();

} // namespace tervak::account
