/*
 * Follows a sign-in from start to stored credentials over real HTTPS requests to a local server.
 * start_yandex_login makes a new state, raises a goal and opens the browser from a background
 * task; finish_yandex_login asks the server about that state and returns a pending record, a
 * success or an error. Only a complete success saves the token and user ID and raises the second
 * goal. The server's replies are scripted before each finish, and wait_for_tasks has to come
 * before any look at what the browser was given.
 */
#include "account/auth_credentials.h"
#include "account/yandex_login_finish.h"
#include "account/yandex_login_start.h"

#include "account_fixture.h"
#include "support/cdn_test.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using tervak::account::AuthCredentials;
using tervak::account::finish_yandex_login;
using tervak::account::load_auth_credentials;
using tervak::account::parse_yandex_login_result;
using tervak::account::start_yandex_login;
using tervak::account::YandexLoginResult;
using tervak::test::CdnFault;
using tervak::test::CdnJsonAnswer;

namespace {

using Goals = std::vector<std::string>;

constexpr std::string_view result_path = "/tervak/oauth/yandex/result";

// Sign-in against the local CDN, which launcher-config.json names as the
// OAuth server.
class SignIn : public tervak::test::CdnTest {
protected:
    void SetUp() override
    {
        // The base class goes first, because the lines below ask cdn() for its certificate file
        // and its addresses.
        CdnTest::SetUp();
        // The client is given the local server's CA file so that its HTTPS certificate can be
        // verified.
        account = std::make_unique<account_test::AccountFixture>(account_test::no_tracker(),
            tervak::account::SignInSettings { .client = { .ca_file = cdn().ca_file() } });
        server = cdn().url("/tervak/oauth/yandex");
        // Debug-QA mode asks the environment's server, which is the CDN too.
        account->context().sign_in.servers = { server, server, server };
        account->write_launcher_config(R"({"yandexOAuth":{"serverUrl":")" + server + R"("}})");
    }

    void answer(std::vector<CdnJsonAnswer> answers)
    {
        // The answers are served one per request and in order, so a test lists as many as it makes
        // calls to finish.
        cdn().set_fault(std::string(result_path), CdnFault { .json_sequence = std::move(answers) });
    }

    tervak::Result<YandexLoginResult> finish(std::string_view state = state_of_test)
    {
        return finish_yandex_login(account->context(), state);
    }

    static constexpr std::string_view state_of_test
        = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

    std::unique_ptr<account_test::AccountFixture> account;
    std::string server;
};

TEST_F(SignIn, pending_then_success_stores_the_credentials_and_raises_both_goals)
{
    auto const started = start_yandex_login(account->context());
    ASSERT_TRUE(started.has_value()) << started.error();
    EXPECT_EQ(started->state.size(), 64u);
    EXPECT_EQ(started->auth_url, server + "/start?state=" + started->state);
    // The browser is opened in the background; without this wait the list below could still be
    // empty.
    account->wait_for_tasks();
    EXPECT_EQ(account->browser.opened(), Goals { started->auth_url });

    answer({ { .status = 202, .body = R"({"ok":false,"status":"pending"})" },
        { .status = 200,
            .body
            = R"({"ok":true,"userName":"Ann","auth":" tok-1 ","yandex":{"id":" 4242 ","login":"ann"}})" } });
    auto const pending = finish(started->state);
    ASSERT_TRUE(pending.has_value()) << pending.error();
    // Pending is a value and not an error, so that the caller can ask again with the same state;
    // nothing is stored and no goal raised yet.
    EXPECT_EQ(*pending, (YandexLoginResult { .ok = false, .status = "pending" }));
    EXPECT_EQ(load_auth_credentials(), std::nullopt);
    EXPECT_EQ(account->events.goals(), Goals { "AuthorizationStarted" });

    auto const done = finish(started->state);
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_TRUE(done->ok);
    // The token goes into the store but is taken out of the record handed to the caller.
    EXPECT_EQ(done->auth, std::nullopt);
    // The returned record keeps the ID as the server sent it, spaces included, while the stored
    // one is trimmed to "4242".
    EXPECT_EQ(done->yandex->id, " 4242 ");
    EXPECT_EQ(load_auth_credentials(), (AuthCredentials { "tok-1", "4242" }));
    EXPECT_EQ(account->state().yandex_id, "4242");
    EXPECT_EQ(account->read_data_file("state.json").find("tok-1"), std::string::npos);
    EXPECT_EQ(account->events.goals(), (Goals { "AuthorizationStarted", "AuthorizationSuccess" }));

    auto const requests = cdn().requests_for(result_path);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    // The state made by the start call is the only thing that ties this request to the browser's
    // sign-in.
    EXPECT_EQ(requests[0].query, "state=" + started->state);
}

TEST_F(SignIn, an_answer_that_is_no_success_fails_with_its_own_text_and_stores_nothing)
{
    struct Case {
        int status;
        std::string body;
        std::string text;
    };
    // The error text is the message, else the error, else the HTTP status line; a message that is
    // present but empty still wins, so "bad state" with "" gives "". HTTP 200 does not help when
    // ok is false. A success needs a token that is not blank, and then a user ID of digits only:
    // "1 2" fails because trimming does not touch an inner space. The body is parsed before the
    // status is judged, so 202 with "not json" is an error and not pending. The parser's own
    // wording is fetched by calling it, not repeated here.
    std::vector<Case> const cases {
        { 403, R"({"ok":false})", "Yandex login failed with HTTP 403 Forbidden" },
        { 500, R"({"ok":false,"error":"server error","message":"Попробуйте позже"})", "Попробуйте позже" },
        { 400, R"({"ok":false,"error":"bad state"})", "bad state" },
        { 400, R"({"ok":false,"error":"bad state","message":""})", "" },
        { 200, R"({"ok":false})", "Yandex login failed with HTTP 200 OK" },
        { 200, R"({"ok":true,"yandex":{"id":"1"}})", "Yandex login response does not contain auth token" },
        { 200, R"({"ok":true,"auth":"  ","yandex":{"id":"1"}})",
            "Yandex login response does not contain auth token" },
        { 200, R"({"ok":true,"auth":"tok","yandex":null})",
            "Yandex login response does not contain user ID" },
        { 200, R"({"ok":true,"auth":"tok","yandex":{"login":"a"}})",
            "Yandex login response does not contain user ID" },
        { 200, R"({"ok":true,"auth":"tok","yandex":{"id":"12a4"}})",
            "Yandex user ID must contain only digits" },
        { 200, R"({"ok":true,"auth":"tok","yandex":{"id":"1 2"}})",
            "Yandex user ID must contain only digits" },
        { 202, "not json",
            "Invalid Yandex login response: " + parse_yandex_login_result("not json").error() },
        { 200, R"({"ok":true,"auth":"a","auth":"b"})",
            "Invalid Yandex login response: "
                + parse_yandex_login_result(R"({"ok":true,"auth":"a","auth":"b"})").error() },
    };
    for (auto const& c : cases) {
        answer({ { .status = c.status, .body = c.body } });
        EXPECT_EQ(finish(), tervak::failure(c.text)) << c.status << " " << c.body;
        EXPECT_EQ(load_auth_credentials(), std::nullopt) << c.body;
    }
    EXPECT_TRUE(account->events.goals().empty());
    // No state file was ever made, so a failed login does not even save an unchanged state.
    EXPECT_FALSE(std::filesystem::exists(account->state_path()));
}

TEST_F(SignIn, a_pending_status_wins_over_ok_and_the_record_comes_back_without_the_token)
{
    // The body has all that a success needs; the status "pending" alone keeps it from being
    // stored.
    answer(
        { { .status = 200, .body = R"({"ok":true,"auth":"tok","status":"pending","yandex":{"id":"1"}})" } });
    // auth is left out here and so must be absent in the answer, although the server sent "tok".
    EXPECT_EQ(finish(),
        (YandexLoginResult {
            .ok = true, .yandex = tervak::account::YandexUserInfo { .id = "1" }, .status = "pending" }));
    EXPECT_EQ(load_auth_credentials(), std::nullopt);
    EXPECT_TRUE(account->events.goals().empty());
}

TEST_F(SignIn, an_empty_state_sends_no_request)
{
    // The state is trimmed before the check, so spaces and tabs count as empty.
    EXPECT_EQ(finish(" \t "), tervak::failure("Yandex auth state must not be empty"));
    EXPECT_TRUE(cdn().requests_for(result_path).empty());
}

TEST_F(SignIn, the_state_goes_into_the_address_percent_encoded)
{
    // The body names no status, yet the call succeeds: HTTP 202 by itself means pending.
    answer({ { .status = 202, .body = R"({"ok":false})" } });
    ASSERT_TRUE(finish(" a&b=c d#e/ф ").has_value());
    auto const requests = cdn().requests_for(result_path);
    ASSERT_EQ(requests.size(), 1u);
    // The outer spaces are trimmed first and the rest is encoded byte by byte: the inner space
    // becomes %20, "&" %26, "=" %3D, and "ф" its two UTF-8 bytes D1 84. An unescaped "&" or "#"
    // would cut the state short.
    EXPECT_EQ(requests[0].query, "state=a%26b%3Dc%20d%23e%2F%D1%84");
}

TEST_F(SignIn, a_server_that_never_answers_fails_after_the_time_out_and_is_logged)
{
    // Debug-QA mode is needed for the log to be written at all; SetUp made the environments'
    // servers this same address.
    account->write_state(R"({"debqa":true})");
    // Far below the 5 seconds of the stall, so it is the time-out that ends the request and not a
    // late answer.
    account->context().sign_in.result_timeout = 300ms;
    cdn().set_fault(std::string(result_path), CdnFault { .stall_before_headers = true, .stall_seconds = 5 });
    auto const answer = finish();
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().starts_with("Failed to check Yandex login: ")) << answer.error();
    auto const log = account->sensitive_log();
    EXPECT_NE(log.find("OAuth result request failed\nGET " + server
                  + "/result?state=" + std::string(state_of_test) + "\nerror: "),
        std::string::npos)
        << log;
    EXPECT_NE(log.find(" ms\n"), std::string::npos) << log;
}

TEST_F(SignIn, an_invalid_server_base_fails_before_anything_is_opened_or_raised)
{
    // The scheme is right and only the path is missing, so both calls stop at the check of the
    // base.
    account->write_launcher_config(R"({"yandexOAuth":{"serverUrl":"https://127.0.0.1/"}})");
    std::string const invalid = "Invalid Yandex OAuth server URL: expected /tervak/oauth/yandex suffix";
    EXPECT_EQ(start_yandex_login(account->context()), tervak::failure(invalid));
    EXPECT_EQ(finish(), tervak::failure(invalid));
    // An opening still under way would slip past the empty check below.
    account->wait_for_tasks();
    EXPECT_TRUE(account->browser.opened().empty());
    EXPECT_TRUE(account->events.events().empty());
}

TEST_F(SignIn, each_start_opens_the_browser_once_with_a_new_state_and_a_refusal_is_only_reported)
{
    account->browser.fail_with = "no browser";
    // The capture has to last until the tasks are done, because a refused opening is reported from
    // there and not by the start call.
    testing::internal::CaptureStderr();
    auto const first = start_yandex_login(account->context());
    auto const second = start_yandex_login(account->context());
    account->wait_for_tasks();
    auto const errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_NE(first->state, second->state);
    EXPECT_EQ(account->browser.opened().size(), 2u);
    EXPECT_EQ(errors,
        "Не удалось открыть браузер для авторизации: no browser\n"
        "Не удалось открыть браузер для авторизации: no browser\n");
    // The goal is raised for each start whether or not the browser could be opened.
    EXPECT_EQ(account->events.goals(), (Goals { "AuthorizationStarted", "AuthorizationStarted" }));
}

} // namespace

namespace {

// The token must never cross the network in the clear, nor an answer of any
// size be kept in memory.
TEST_F(SignIn, the_result_is_asked_over_https_only_and_its_body_is_bounded)
{
    account->write_launcher_config(
        R"({"yandexOAuth":{"serverUrl":")" + cdn().http_url("/tervak/oauth/yandex") + R"("}})");
    std::string const insecure = "Invalid Yandex OAuth server URL: expected https scheme";
    EXPECT_EQ(start_yandex_login(account->context()), tervak::failure(insecure));
    EXPECT_EQ(finish(), tervak::failure(insecure));
    EXPECT_TRUE(cdn().requests_for(result_path).empty());
    account->wait_for_tasks();
    EXPECT_TRUE(account->browser.opened().empty());

    // The base is valid again from here on, so what follows tests the request itself.
    account->write_launcher_config(R"({"yandexOAuth":{"serverUrl":")" + server + R"("}})");
    std::string const plain_result = "/plain/result";
    cdn().set_fault(std::string(result_path),
        CdnFault { .redirect_to = cdn().http_url(plain_result) + "?state=" + std::string(state_of_test) });
    // If the redirect were followed, this reply would count as pending and finish would succeed;
    // the failure and the empty request list together show that plain HTTP was not used.
    cdn().set_fault(
        plain_result, CdnFault { .json_sequence = { { .status = 202, .body = R"({"ok":false})" } } });
    auto const redirected = finish();
    ASSERT_FALSE(redirected.has_value());
    EXPECT_TRUE(redirected.error().starts_with("Failed to check Yandex login: ")) << redirected.error();
    EXPECT_TRUE(cdn().requests_for(plain_result).empty());

    // The body is 1 MiB of "x" plus 25 bytes of JSON around it. Read in full it would fail with
    // its own message, so the "Failed to read" text shows that reading stopped at the limit.
    std::string const huge = R"({"ok":false,"message":")" + std::string(1024 * 1024, 'x') + R"("})";
    answer({ { .status = 200, .body = huge } });
    auto const oversized = finish();
    ASSERT_FALSE(oversized.has_value());
    EXPECT_TRUE(oversized.error().starts_with("Failed to read Yandex login response: ")) << oversized.error();
    EXPECT_EQ(load_auth_credentials(), std::nullopt);
}

} // namespace
