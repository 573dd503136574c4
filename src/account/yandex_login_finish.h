#pragma once

#include "account/yandex_login_result.h"
#include "base/result.h"

#include <string_view>

namespace tervak::account {

struct AccountContext;

// Asks the OAuth API for the outcome of the sign-in of `state`. While the API
// reports it pending (status 202, or `status` "pending") answers the API's
// record; on success (2xx with `ok` true) stores the token (protected) and the
// user id, raises "AuthorizationSuccess" and answers the record. The answer
// never carries the token: its `auth` is always none. Fails with "Yandex auth
// state must not be empty", the text of oauth_endpoint_url, "Failed to check
// Yandex login: <error>", "Failed to read Yandex login response: <error>",
// "Invalid Yandex login response: <reader's text>", the texts of a missing
// token or user id, "Yandex user ID must contain only digits", the texts of
// storing the credentials, or the API's own `message`, else its `error`,
// else "Yandex login failed with HTTP <status>". Runs for at most the
// context's result time-out on the network.
Result<YandexLoginResult> finish_yandex_login(AccountContext& context, std::string_view state);

} // namespace tervak::account
