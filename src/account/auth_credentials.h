#pragma once

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

// The signed-in player's credentials in the persisted state: the launcher
// authorization token and the Yandex user id (kept protected on disk by the
// state store). The player is signed in exactly when a token that is not blank
// is stored. Each change loads, changes and saves the whole state; failures
// are the state store's load and save texts.
namespace tervak::account {

struct AuthCredentials {
    std::string auth_token {};
    std::optional<std::string> yandex_id {};

    bool operator==(AuthCredentials const&) const = default;
};

// Stores the token trimmed of white space, replacing any earlier one; the
// user id is not touched. Fails with "Токен не может быть пустым" for a blank
// token.
Result<void> store_auth_token(std::string_view token);

// Removes the token.
Result<void> clear_auth_token();

// The stored token and user id, both trimmed; none when the state cannot be
// loaded (not reported) or no token is stored. A blank user id is none.
std::optional<AuthCredentials> load_auth_credentials();

// Signs out: removes the token, then the user id (two saves; a failure of the
// second leaves the token removed). Nothing is sent anywhere.
Result<void> logout();

// Test sign-in with a token and no user id. Fails with "Токен не может быть
// пустым" for a blank token.
Result<void> set_mock_token(std::string_view token);

// Test sign-in: stores the token when it is given and not blank, else signs
// out; the user id is always removed. Fails with "UserName must not be empty"
// for a blank user name, before anything changes; the name is not stored.
Result<void> set_mock_auth(std::string_view user_name, std::optional<std::string_view> token);

} // namespace tervak::account
