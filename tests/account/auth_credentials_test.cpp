/*
 * Exercises the stored sign-in, a token with an optional user ID, through loading, storing,
 * logging out and the test sign-in. The credential functions take no context and work on the saved
 * state that the fixture provides, so a test first writes credentials with sign_in, calls one
 * function and then reads the pair back. Values are trimmed both when stored and when loaded, and
 * a refused or failed call has to leave the earlier pair as it was.
 */
#include "account/auth_credentials.h"

#include "account_fixture.h"

#include <gtest/gtest.h>

using tervak::account::AuthCredentials;
using tervak::account::load_auth_credentials;
using tervak::account::logout;
using tervak::account::set_mock_auth;
using tervak::account::set_mock_token;
using tervak::account::store_auth_token;

namespace {

class StoredCredentials : public testing::Test {
protected:
    // Credentials as an earlier sign-in left them.
    void sign_in(std::optional<std::string> token, std::optional<std::string> yandex_id)
    {
        // Both fields are overwritten, so passing nullopt clears a field instead of keeping its
        // old value.
        auto state = account.state();
        state.auth_token = std::move(token);
        state.yandex_id = std::move(yandex_id);
        auto const saved = tervak::core::save_persisted_state(state);
        // ASSERT_TRUE leaves only this helper, so after a failed save the calling test is marked
        // failed but still runs on.
        ASSERT_TRUE(saved.has_value()) << saved.error();
    }

    account_test::AccountFixture account;
};

TEST_F(StoredCredentials, a_token_is_stored_trimmed_and_protected_and_read_back_with_the_user_id)
{
    sign_in(std::nullopt, "1234");
    ASSERT_TRUE(store_auth_token("  tok-secret \n").has_value());
    EXPECT_EQ(load_auth_credentials(), (AuthCredentials { "tok-secret", "1234" }));
    EXPECT_EQ(account.state().auth_token, "tok-secret");
    auto const file = account.read_data_file("state.json");
    // The state object gives the token in clear, but the file may hold it only in protected form,
    // under the prefix checked next.
    EXPECT_EQ(file.find("tok-secret"), std::string::npos) << file;
    EXPECT_NE(file.find("\"encryptedAuth\": \"dpapi-v1:"), std::string::npos) << file;
}

TEST_F(StoredCredentials, a_blank_token_is_refused_and_changes_nothing)
{
    sign_in("old", "1");
    // U+3000 is the ideographic space, so the blank check has to know Unicode white space and not
    // only ASCII.
    EXPECT_EQ(store_auth_token(" \u3000 "), tervak::failure("Токен не может быть пустым"));
    EXPECT_EQ(set_mock_token(""), tervak::failure("Токен не может быть пустым"));
    EXPECT_EQ(load_auth_credentials(), (AuthCredentials { "old", "1" }));
}

TEST_F(StoredCredentials, load_answers_nothing_without_a_usable_token_or_state)
{
    EXPECT_EQ(load_auth_credentials(), std::nullopt);
    // A blank token makes the whole pair unusable even with a good user ID, whereas a blank user
    // ID, as in the next case, is dropped alone and the token stays.
    sign_in("   ", "1234");
    EXPECT_EQ(load_auth_credentials(), std::nullopt);
    sign_in(" tok ", " ");
    EXPECT_EQ(load_auth_credentials(), (AuthCredentials { "tok", std::nullopt }));
    sign_in("tok", " 77 ");
    EXPECT_EQ(load_auth_credentials(), (AuthCredentials { "tok", "77" }));
    account.write_state("{not json");
    EXPECT_EQ(load_auth_credentials(), std::nullopt);
}

TEST_F(StoredCredentials, logout_removes_both_and_saves_even_when_signed_out)
{
    sign_in("tok", "1234");
    ASSERT_TRUE(logout().has_value());
    EXPECT_EQ(account.state().auth_token, std::nullopt);
    EXPECT_EQ(account.state().yandex_id, std::nullopt);
    EXPECT_NE(account.read_data_file("state.json").find("\"encryptedAuth\": null"), std::string::npos);

    // With the file gone there is nothing to sign out of; its return shows that logout saves
    // regardless.
    std::filesystem::remove(account.state_path());
    ASSERT_TRUE(logout().has_value());
    EXPECT_TRUE(std::filesystem::exists(account.state_path()));
}

TEST_F(StoredCredentials, a_failed_save_is_answered_with_the_state_text)
{
    sign_in("tok", "1234");
    account.break_state_saves();
    auto const answer = logout();
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().starts_with("Не удалось сохранить state.json: ")) << answer.error();
    account.mend_state_saves();
    // The pair is read back from the last good save, so a logout that could not be saved has not
    // signed the user out.
    EXPECT_EQ(load_auth_credentials(), (AuthCredentials { "tok", "1234" }));
}

TEST_F(StoredCredentials, test_sign_in_stores_a_token_and_always_clears_the_user_id)
{
    sign_in("old", "1234");
    ASSERT_TRUE(set_mock_token(" mock ").has_value());
    EXPECT_EQ(load_auth_credentials(), (AuthCredentials { "mock", std::nullopt }));

    sign_in("old", "1234");
    ASSERT_TRUE(set_mock_auth("Tester", " other ").has_value());
    EXPECT_EQ(load_auth_credentials(), (AuthCredentials { "other", std::nullopt }));

    for (auto const token :
        { std::optional<std::string_view> {}, std::optional<std::string_view> { "  " } }) {
        // Signing in again on each pass matters: the absent token clears the pair, and the blank
        // one would otherwise start from an already empty state and prove nothing.
        sign_in("old", "1234");
        ASSERT_TRUE(set_mock_auth("Tester", token).has_value());
        EXPECT_EQ(account.state().auth_token, std::nullopt);
        EXPECT_EQ(account.state().yandex_id, std::nullopt);
    }
}

TEST_F(StoredCredentials, test_sign_in_with_a_blank_user_name_fails_before_anything_changes)
{
    sign_in("old", "1234");
    // The token "new" would be acceptable by itself; the old pair surviving shows that the name is
    // checked before the state is touched.
    EXPECT_EQ(set_mock_auth(" ", "new"), tervak::failure("UserName must not be empty"));
    EXPECT_EQ(load_auth_credentials(), (AuthCredentials { "old", "1234" }));
}

} // namespace
