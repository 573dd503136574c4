/*
 * Edits and reads the two credential fields of the persisted state. Each writer ends in
 * change_state, which hands a small edit to the state store, while the reader loads the state
 * afresh and keeps nothing between calls. Sign-out and the test sign-ins are chains of these
 * single-field steps, token first and user id last, so a failed token step returns before the user
 * id is touched.
 */
#include "account/auth_credentials.h"

#include "core/persisted_state_store.h"
#include "core/text_trim.h"

namespace tervak::account {

namespace {

constexpr std::string_view empty_token_text = "Токен не может быть пустым";

// The edit itself has no way to fail, so the inner lambda reports success and an error can only
// come from the store.
Result<void> change_state(std::function<void(core::PersistedState&)> const& change)
{
    TRY(core::update_persisted_state([&](core::PersistedState& state) -> Result<void> {
        change(state);
        return {};
    }));
    return {};
}

Result<void> clear_yandex_id()
{
    return change_state([](core::PersistedState& state) { state.yandex_id.reset(); });
}

// Absent and blank text both become nullopt; " ab " becomes "ab".
std::optional<std::string> trimmed_text(std::optional<std::string> const& text)
{
    if (!text)
        return std::nullopt;
    auto const trimmed = core::trim_whitespace(*text);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

} // namespace

Result<void> store_auth_token(std::string_view token)
{
    auto const trimmed = core::trim_whitespace(token);
    if (trimmed.empty())
        return failure(std::string(empty_token_text));
    return change_state([&](core::PersistedState& state) { state.auth_token = std::string(trimmed); });
}

Result<void> clear_auth_token()
{
    return change_state([](core::PersistedState& state) { state.auth_token.reset(); });
}

std::optional<AuthCredentials> load_auth_credentials()
{
    auto const state = core::load_persisted_state();
    if (!state)
        return std::nullopt;
    auto token = trimmed_text(state->auth_token);
    if (!token)
        return std::nullopt;
    return AuthCredentials { std::move(*token), trimmed_text(state->yandex_id) };
}

Result<void> logout()
{
    TRY(clear_auth_token());
    return clear_yandex_id();
}

Result<void> set_mock_token(std::string_view token)
{
    if (core::is_blank(token))
        return failure(std::string(empty_token_text));
    TRY(store_auth_token(token));
    return clear_yandex_id();
}

Result<void> set_mock_auth(std::string_view user_name, std::optional<std::string_view> token)
{
    if (core::is_blank(user_name))
        return failure("UserName must not be empty");
    // A blank token counts as absent here and clears the stored one, where store_auth_token would
    // have failed.
    if (token && !core::is_blank(*token))
        TRY(store_auth_token(*token));
    else
        TRY(clear_auth_token());
    return clear_yandex_id();
}

} // namespace tervak::account
