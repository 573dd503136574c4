/*
 * Runs whole sign-ins against the local server with the debug log switched on and then searches
 * what came out for the token and the tracker's authorization value. The outputs are the files
 * under the launcher's home, the answers of the calls, the events sent to the page and standard
 * error. Finding no secret would prove little if nothing had been written, so the tests also look
 * for the masks and check that the real values reached the credential store and the tracker
 * request. One test uses the object form of the login result, the other the array form.
 */
#include "account/analytics_goals.h"
#include "account/auth_credentials.h"
#include "account/yandex_login_finish.h"
#include "account/yandex_login_start.h"

#include "tracker_fixture.h"
#include "json/write.h"

#include <gtest/gtest.h>

using tervak::test::CdnFault;

namespace {

constexpr std::string_view token = "tok-SECRET-9f3a77";

class SecretsInOutput : public account_test::TrackerTest {
protected:
    // Every file the launcher wrote under its home: state, logs, keys.
    std::string everything_written() const
    {
        // Paths are gathered along with contents, so a secret used in a file name would be found
        // as well.
        std::string all;
        for (auto const& entry : std::filesystem::recursive_directory_iterator(account->home.root()))
            if (entry.is_regular_file())
                all += entry.path().string() + "\n" + tervak::test::read_whole_file(entry.path()) + "\n";
        return all;
    }
};

template<class T>
std::string answer_text(tervak::Result<T> const& answer)
{
    // Gives the text a caller could see: the error, or the record as compact JSON, with null for a
    // record that cannot be written as JSON.
    if (!answer)
        return answer.error();
    return tervak::json::to_compact(tervak::json::write_value(*answer).value_or(nullptr));
}

TEST_F(SecretsInOutput, neither_the_token_nor_the_authorization_value_appears_in_clear)
{
    account->write_state(R"({"debqa":true})");
    // The state turns debug-QA mode on without naming an environment, and the login calls then use
    // the stage_4 entry, so that one is pointed at the local server.
    account->context().sign_in.servers.stage_4 = cdn().url("/tervak/oauth/yandex");
    std::string const success
        = R"({"ok":true,"auth":")" + std::string(token) + R"(","yandex":{"id":"31337"}})";
    // Three answers that carry the token down different paths: a repeated "auth" key that makes
    // the body unreadable, a server error, and a success. The masking must also work on the body
    // that does not parse.
    cdn().set_fault("/tervak/oauth/yandex/result",
        CdnFault { .json_sequence
            = { { .status = 200, .body = R"({"ok":true,"auth":")" + std::string(token) + R"(","auth":"x"})" },
                { .status = 500, .body = R"({"ok":false,"auth":")" + std::string(token) + R"("})" },
                { .status = 200, .body = success } } });
    // The tracker refuses the event so that an error report is written to standard error, where
    // the authorization value might show up.
    cdn().set_fault(event_path, CdnFault { .json_sequence = { { .status = 400, .body = "{}" } } });

    testing::internal::CaptureStderr();
    std::string answers;
    auto const started = tervak::account::start_yandex_login(account->context());
    answers += answer_text(started) + "\n";
    // One call for each scripted answer; only the third signs the user in.
    for (int call = 0; call < 3; ++call)
        answers
            += answer_text(tervak::account::finish_yandex_login(account->context(), started->state)) + "\n";
    ASSERT_TRUE(tervak::account::record_installer_opened(account->context()).has_value());
    auto const goals = tervak::account::consume_pending_analytics_goals(account->context());
    ASSERT_TRUE(goals.has_value()) << goals.error();
    // The context ends before the capture does, so that whatever is written while it shuts down is
    // searched too.
    account->end_context();
    auto const standard_error = testing::internal::GetCapturedStderr();

    std::string events;
    for (auto const& event : account->events.events())
        events += event.event + " " + event.payload + "\n";
    auto const written = everything_written();
    for (auto const& [what, text] : std::vector<std::pair<std::string, std::string>> { { "files", written },
             { "answers", answers }, { "events", events }, { "standard error", standard_error } }) {
        EXPECT_EQ(text.find(token), std::string::npos) << what << ":\n" << text;
        EXPECT_EQ(text.find(authorization), std::string::npos) << what << ":\n" << text;
    }

    // What was looked at holds the masks where the secrets would have been.
    EXPECT_NE(written.find(R"("auth":"***","auth":"***")"), std::string::npos) << written;
    EXPECT_NE(written.find("auth token: ***"), std::string::npos) << written;
    EXPECT_NE(written.find("Authorization: ***"), std::string::npos) << written;
    EXPECT_NE(standard_error.find("MyTracker event was rejected: 400 Bad Request"), std::string::npos);
    // And the secrets did go where they belong.
    EXPECT_EQ(tervak::account::load_auth_credentials(),
        (tervak::account::AuthCredentials { std::string(token), "31337" }));
    // The tracker gets the real header value, so the mask seen in the log was applied to the
    // logged copy and not to the request.
    EXPECT_EQ(posts().at(0).headers.at("authorization"), authorization);
}

// The array form of the result names no key, so no mask can find its token:
// what the log shows is the record as read, or nothing of an array that does
// not read.
TEST_F(SecretsInOutput, the_array_form_of_the_result_leaves_no_token_in_the_log)
{
    account->write_state(R"({"debqa":true})");
    account->context().sign_in.servers.stage_4 = cdn().url("/tervak/oauth/yandex");
    std::string const quoted = "\"" + std::string(token) + "\"";
    // The first array reads as a refusal, the second has a number where the others have null or
    // the user's array and cannot be read, and the third reads as a success. The token is the
    // third element in each.
    cdn().set_fault("/tervak/oauth/yandex/result",
        CdnFault {
            .json_sequence = { { .status = 500, .body = "[false,null," + quoted + ",null,null,\"e\",\"m\"]" },
                { .status = 500, .body = "[false,null," + quoted + ",5]" },
                { .status = 200,
                    .body = "[true,\"P\"," + quoted
                        + ",[\"31337\",null,null,null,null,null],null,null,null]" } } });

    // "m", the last element, is the message and is answered in preference to the error "e" before
    // it.
    EXPECT_EQ(tervak::account::finish_yandex_login(account->context(), "s"), tervak::failure("m"));
    auto const unreadable = tervak::account::finish_yandex_login(account->context(), "s");
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_TRUE(unreadable.error().starts_with("Invalid Yandex login response: ")) << unreadable.error();
    auto const signed_in = tervak::account::finish_yandex_login(account->context(), "s");
    ASSERT_TRUE(signed_in.has_value()) << signed_in.error();

    auto const log = account->sensitive_log();
    EXPECT_EQ(log.find(token), std::string::npos) << log;
    // The first array is logged as an object built from the parsed record, with auth already null.
    EXPECT_NE(log.find(R"(body: {"ok":false,"userName":null,"auth":null,)"), std::string::npos) << log;
    // With no record to print and no key to mask by, the unreadable array is replaced as a whole.
    EXPECT_NE(log.find("body: ***\n"), std::string::npos) << log;
    EXPECT_EQ(tervak::account::load_auth_credentials(),
        (tervak::account::AuthCredentials { std::string(token), "31337" }));
}

} // namespace
