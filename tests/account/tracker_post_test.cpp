/*
 * Sends goals through the real client to the local CDN and checks the requests that arrive, the
 * state file and the log. A test writes a state, may set a fault on the event path, sends or
 * queues a goal, and calls wait_for_tasks before it looks at posts(), since the posts run in
 * background tasks. The recorded posts add up over a test, so later counts include earlier sends.
 * The cases cover rejection, time-out, a context that ends during a post, and goals kept in the
 * state until they are consumed.
 */
#include "account/analytics_goals.h"
#include "account/tracker_event.h"

#include "tracker_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
using tervak::account::consume_pending_analytics_goals;
using tervak::account::emit_analytics_goal;
using tervak::account::record_installer_opened;
using tervak::account::send_tracker_event;
using tervak::test::CdnFault;
using tervak::test::CdnJsonAnswer;

namespace {

using Goals = std::vector<std::string>;

std::string const lvid = "00112233445566778899aabbccddeeff";

class TrackerPost : public account_test::TrackerTest {
protected:
    // The extra members are pasted in just before the closing brace, so the text must be empty or
    // begin with a comma, as in ,"debqa":true.
    void write_state_with(std::string const& more)
    {
        account->write_state(
            R"({"mytrackerLvid":")" + lvid + R"(","manifestUrl":"https://x.example/m.json")" + more + "}");
    }

    // Sends one goal and answers the post the CDN received, with the clock
    // readings around the send and its task.
    tervak::test::CdnRequest send_one(std::string_view goal, std::uint64_t& before, std::uint64_t& after)
    {
        before = now_seconds();
        send_tracker_event(account->context(), goal);
        account->wait_for_tasks();
        after = now_seconds();
        auto const received = posts();
        // EXPECT is used because ASSERT cannot return from a function with a result; the next line
        // therefore has to cope with an empty list itself. The count spans the whole test, so this
        // helper fits one send per test.
        EXPECT_EQ(received.size(), 1u);
        return received.empty() ? tervak::test::CdnRequest {} : received.front();
    }

    // Cuts to whole seconds as the event's timestamp does, so a send within a single second gives
    // before, timestamp and after the same value.
    static std::uint64_t now_seconds()
    {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch())
                                              .count());
    }

    // The body the service must see, with the timestamp it actually carries.
    static std::string expected_body(
        std::string const& received, std::string const& middle, std::uint64_t before, std::uint64_t after)
    {
        // The exact second cannot be known beforehand, so it is read from the received body,
        // checked against the two clock readings and put into the expected text. All other bytes,
        // key order included, are still compared strictly. A middle part has to end with its own
        // comma.
        auto const timestamp = nlohmann::json::parse(received).at("eventTimestamp").get<std::uint64_t>();
        EXPECT_GE(timestamp, before);
        EXPECT_LE(timestamp, after);
        return R"({"customEventName":"GameFirstRun",)" + middle + R"("eventTimestamp":)"
            + std::to_string(timestamp) + R"(,"lvid":")" + lvid + R"("})";
    }
};

TEST_F(TrackerPost, a_signed_out_player_s_event_is_posted_byte_for_byte_with_the_authorization)
{
    write_state_with("");
    std::uint64_t before = 0, after = 0;
    auto const post = send_one("GameFirstRun", before, after);
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.query, "idApp=77");
    EXPECT_EQ(post.headers.at("authorization"), authorization);
    EXPECT_EQ(post.headers.at("content-type"), "application/json");
    EXPECT_EQ(post.body, expected_body(post.body, "", before, after));
}

TEST_F(TrackerPost, a_signed_in_player_s_event_carries_the_stored_yandex_id)
{
    write_state_with("");
    // Starts from the state just written, so saving it again keeps the visitor id that
    // expected_body looks for.
    auto state = account->state();
    state.yandex_id = "123456";
    ASSERT_TRUE(tervak::core::save_persisted_state(state).has_value());
    std::uint64_t before = 0, after = 0;
    auto const post = send_one("GameFirstRun", before, after);
    EXPECT_EQ(post.body, expected_body(post.body, R"("customUserId":"123456",)", before, after));
}

TEST_F(TrackerPost, a_malformed_visitor_id_is_renewed_by_the_load_and_sent_only_when_that_is_saved)
{
    // This id has 31 digits, one too few, so loading the state must replace it with a new one.
    account->write_state(R"({"mytrackerLvid":"0123456789abcdef0123456789abcde"})");
    // While saves fail the new id cannot be stored, and an id that would be different after the
    // next load must not reach the service.
    account->break_state_saves();
    send_tracker_event(account->context(), "GameFirstRun");
    account->wait_for_tasks();
    EXPECT_TRUE(posts().empty());

    account->mend_state_saves();
    send_tracker_event(account->context(), "GameFirstRun");
    account->wait_for_tasks();
    // A count of one covers both sends, so it also shows that the first did not go out late.
    ASSERT_EQ(posts().size(), 1u);
    auto const sent_lvid = nlohmann::json::parse(posts()[0].body).at("lvid").get<std::string>();
    EXPECT_EQ(sent_lvid, account->state().mytracker_lvid);
    EXPECT_EQ(sent_lvid.size(), 32u);
}

TEST_F(TrackerPost, a_rejected_event_is_reported_once_and_not_sent_again)
{
    write_state_with(R"(,"debqa":true)");
    cdn().set_fault(
        event_path, CdnFault { .json_sequence = { { .status = 400, .body = R"({"error":"bad"})" } } });
    // The capture has to span wait_for_tasks, because the message is written by the task and not
    // by the call that starts it.
    testing::internal::CaptureStderr();
    send_tracker_event(account->context(), "GameFirstRun");
    account->wait_for_tasks();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "MyTracker event was rejected: 400 Bad Request\n");
    // A second post here would mean that the 400 answer was retried.
    ASSERT_EQ(posts().size(), 1u);
    auto const log = account->sensitive_log();
    // The authorization must appear in the log only as ***. The expected text stops at "elapsed: "
    // because the time after it varies.
    auto const entry = "MyTracker request\nPOST " + cdn().url(event_path)
        + "?idApp=77\nAuthorization: ***\nbody: " + posts()[0].body
        + "\nstatus: 400 Bad Request\nresponse: {\"error\":\"bad\"}\nelapsed: ";
    EXPECT_NE(log.find(entry), std::string::npos) << log;
}

TEST_F(TrackerPost, a_server_that_never_answers_gives_the_failed_entry_after_the_time_out)
{
    write_state_with(R"(,"debqa":true)");
    // Far shorter than the five-second stall, so it is the client's time limit that ends the post.
    account->context().tracker.timeout = 300ms;
    cdn().set_fault(event_path, CdnFault { .stall_before_headers = true, .stall_seconds = 5 });
    testing::internal::CaptureStderr();
    send_tracker_event(account->context(), "GameFirstRun");
    account->wait_for_tasks();
    // Unlike a rejection, a post without an answer writes nothing to stderr; it is told only in
    // the log.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    auto const log = account->sensitive_log();
    auto const entry = "MyTracker request failed\nPOST " + cdn().url(event_path)
        + "?idApp=77\nAuthorization: ***\nbody: " + posts()[0].body + "\nerror: ";
    EXPECT_NE(log.find(entry), std::string::npos) << log;
    EXPECT_NE(log.find(" ms\n"), std::string::npos) << log;
}

TEST_F(TrackerPost, ending_the_context_stops_a_post_that_hangs)
{
    write_state_with(R"(,"debqa":true)");
    // The time limit and the stall are both a minute long, so only the end of the context can
    // finish the post early.
    account->context().tracker.timeout = 60s;
    cdn().set_fault(event_path, CdnFault { .stall_before_headers = true, .stall_seconds = 60 });
    send_tracker_event(account->context(), "GameFirstRun");
    // Waits until the CDN has seen the request, so that the context ends during the post and not
    // before it.
    while (posts().empty())
        std::this_thread::sleep_for(10ms);
    // The log is read straight after this call with no further wait, so the failed entry must be
    // written by the time it returns.
    account->end_context();
    EXPECT_NE(account->sensitive_log().find("MyTracker request failed\n"), std::string::npos);
}

TEST_F(TrackerPost, queued_goals_are_posted_when_queued_and_again_when_consumed)
{
    write_state_with("");
    for (int start = 0; start < 3; ++start)
        ASSERT_TRUE(record_installer_opened(account->context()).has_value());
    account->wait_for_tasks();
    // Three starts leave three equal entries: the queue keeps duplicates and does not merge them.
    EXPECT_EQ(account->state().pending_analytics_goals, Goals(3, "LauncherInstallerOpened"));
    EXPECT_EQ(posts().size(), 3u);

    auto state = account->state();
    // Put into the state directly, this goal is queued without a post, so the count stays at three
    // until the queue is consumed.
    state.pending_analytics_goals.emplace_back("LauncherInstallFinished");
    ASSERT_TRUE(tervak::core::save_persisted_state(state).has_value());
    account->break_state_saves();
    // The emptied queue must be saved before anything is posted. If posts went out first, a failed
    // save would leave the goals queued and they would be sent once more.
    EXPECT_FALSE(consume_pending_analytics_goals(account->context()).has_value());
    account->wait_for_tasks();
    EXPECT_EQ(posts().size(), 3u);

    account->mend_state_saves();
    auto const consumed = consume_pending_analytics_goals(account->context());
    account->wait_for_tasks();
    EXPECT_EQ(consumed,
        (Goals { "LauncherInstallerOpened", "LauncherInstallerOpened", "LauncherInstallerOpened",
            "LauncherInstallFinished" }));
    // The posts run at once and may arrive in any order.
    Goals posted;
    for (auto const& post : posts())
        posted.push_back(nlohmann::json::parse(post.body).at("customEventName").get<std::string>());
    std::ranges::sort(posted);
    // Seven posts in all: three from queuing and four from consuming, which makes six of one name
    // and one of the other. The single one goes first because the capital F after
    // "LauncherInstall" sorts before the small e.
    Goals expected(6, "LauncherInstallerOpened");
    expected.insert(expected.begin(), "LauncherInstallFinished");
    EXPECT_EQ(posted, expected);
    EXPECT_TRUE(account->events.events().empty());

    auto const file = account->read_data_file("state.json");
    // Consuming an empty queue succeeds with an empty list and must leave the state file as it
    // was, byte for byte.
    EXPECT_EQ(consume_pending_analytics_goals(account->context()), Goals {});
    EXPECT_EQ(account->read_data_file("state.json"), file);
}

TEST_F(TrackerPost, a_raised_goal_is_posted_even_when_no_page_listens)
{
    write_state_with("");
    // Makes delivery to the page fail, which must not hold back the post.
    account->events.fail_with = "no page";
    emit_analytics_goal(account->context(), "GameInstallFinished");
    account->wait_for_tasks();
    ASSERT_EQ(posts().size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(posts()[0].body).at("customEventName"), "GameInstallFinished");
}

} // namespace
