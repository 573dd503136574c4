/*
 * Checks how the answer of a Yandex login is read from JSON, written back to JSON and turned into
 * error texts, and how auth values are blanked in a raw body. Reading is strict about types and
 * duplicates but lenient about null and unknown keys, while writing spells out each absent value
 * as null. The masking works on text and not on parsed JSON, so it must also cope with bodies the
 * reader would refuse.
 */
#include "account/auth_member_mask.h"
#include "account/yandex_login_result.h"

#include "json/write.h"

#include <gtest/gtest.h>

using tervak::account::login_http_error;
using tervak::account::login_missing_token_error;
using tervak::account::login_missing_user_id_error;
using tervak::account::mask_auth_members;
using tervak::account::parse_yandex_login_result;
using tervak::account::YandexLoginResult;
using tervak::account::YandexUserInfo;

namespace {

TEST(YandexLoginResultReading, null_and_missing_keys_are_absent_and_unknown_keys_skipped)
{
    auto const result = parse_yandex_login_result(
        R"({"ok":true,"userName":null,"auth":"t","yandex":{"id":"42","login":null,"extra":[1]},"more":{}})");
    ASSERT_TRUE(result.has_value()) << result.error();
    // The whole structure is compared, so a null userName or login that was read as an empty
    // string would fail here.
    EXPECT_EQ(
        *result, (YandexLoginResult { .ok = true, .auth = "t", .yandex = YandexUserInfo { .id = "42" } }));
}

TEST(YandexLoginResultReading, refuses_what_the_strict_reader_refuses)
{
    struct Case {
        char const* body;
        char const* text;
    };
    // Columns count from one and point at the last character read when the fault is noticed. A
    // missing field shows only at the closing brace, column 12 of the first body, while the
    // repeated key ends at column 15 of the second.
    for (auto const& c : std::vector<Case> {
             { R"({"auth":"t"})", "missing field `ok` at line 1 column 12" },
             { R"({"ok":true,"ok":false})", "duplicate field `ok` at line 1 column 15" },
             { R"({"ok":true,"yandex":{"id":42}})",
                 "invalid type: integer `42`, expected a string at line 1 column 28" },
             { R"({"ok":null})", "invalid type: null, expected a boolean at line 1 column 10" },
             { R"({"ok":true} x)", "trailing characters at line 1 column 13" },
         }) {
        EXPECT_EQ(parse_yandex_login_result(c.body), tervak::failure(c.text)) << c.body;
    }
}

TEST(YandexLoginResultWriting, writes_every_key_in_order_with_null_for_absent_values)
{
    YandexLoginResult const pending { .ok = false, .status = "pending" };
    // Key order is part of the comparison, so moving a member in the writer breaks this test.
    EXPECT_EQ(tervak::json::to_compact(*tervak::json::write_value(pending)),
        R"({"ok":false,"userName":null,"auth":null,"yandex":null,"status":"pending","error":null,"message":null})");
    // A nested user with only an id still lists its other keys as null, whereas an absent user is
    // a single null.
    YandexLoginResult const signed_in {
        .ok = true, .user_name = "Ann", .yandex = YandexUserInfo { .id = "7" }
    };
    EXPECT_EQ(tervak::json::to_compact(*tervak::json::write_value(signed_in)),
        R"({"ok":true,"userName":"Ann","auth":null,"yandex":{"id":"7","login":null,"displayName":null,)"
        R"("realName":null,"defaultEmail":null,"avatarUrl":null},"status":null,"error":null,"message":null})");
}

TEST(LoginFailureTexts, name_what_is_missing_or_the_status)
{
    EXPECT_EQ(login_missing_token_error(std::nullopt), "Yandex login response does not contain auth token");
    EXPECT_EQ(login_missing_token_error(" \t"), "Yandex login response does not contain auth token");
    // The result is the error text, so nullopt means the token will do; spaces around it do no
    // harm, but blanks alone count as missing.
    EXPECT_EQ(login_missing_token_error(" t "), std::nullopt);
    EXPECT_EQ(login_missing_user_id_error(""), "Yandex login response does not contain user ID");
    EXPECT_EQ(login_missing_user_id_error("1"), std::nullopt);
    EXPECT_EQ(login_http_error(std::nullopt, 403), "Yandex login failed with HTTP 403 Forbidden");
    // A code without a standard reason phrase gets a placeholder, so the text keeps its form.
    EXPECT_EQ(login_http_error(std::nullopt, 599), "Yandex login failed with HTTP 599 <unknown status code>");
    // A message that is given wins over the text made from the status, even when it is empty.
    EXPECT_EQ(login_http_error("", 500), "");
}

TEST(AuthMemberMask, leaves_no_auth_value_in_any_body)
{
    struct Case {
        std::string body;
        std::string masked;
    };
    std::vector<Case> const cases {
        { R"({"ok":true,"auth":"tok1"})", R"({"ok":true,"auth":"***"})" },
        { R"({"auth" : "tok1" , "ok":true})", R"({"auth" : "***" , "ok":true})" },
        { R"({"auth":"t\"ok1","auth":"tok2"})", R"({"auth":"***","auth":"***"})" },
        { R"({"yandex":{"auth":"tok1"},"list":[{"auth":null}]})",
            R"({"yandex":{"auth":"***"},"list":[{"auth":"***"}]})" },
        { R"({"au\u0074h":"tok1"})", R"({"au\u0074h":"***"})" },
        { R"({"auth":{"value":"tok1","more":["}"]},"ok":1})", R"({"auth":"***","ok":1})" },
        { R"({"auth":tok1 tok2,"ok":1})", R"({"auth":"***","ok":1})" },
        { R"({"ok":true,"auth":"tok1)", R"({"ok":true,"auth":"***")" },
        { R"({"auth":["tok1")", R"({"auth":"***")" },
        { R"({"userName":"auth","auth_hint":"x"})", R"({"userName":"auth","auth_hint":"x"})" },
        { "not json at all", "not json at all" },
        { "", "" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(mask_auth_members(c.body), c.masked) << c.body;
}

} // namespace
