/*
 * Covers the link that brings the browser back to the launcher after sign-in. The state value is
 * taken from the link's query, put in lower case, sent to the page as an event and kept in a
 * pending slot until someone consumes it, while the window is shown and focused if it exists.
 * Links that do not match leave the slot, the events and the window alone. The slot is reached
 * without a context, so it is shared between tests and has to be emptied around each one.
 */
#include "account/oauth_deep_link.h"

#include "account_fixture.h"

#include <gtest/gtest.h>

using tervak::account::consume_pending_oauth_deep_link;
using tervak::account::handle_oauth_deep_link;
using tervak::account::oauth_state_from_deep_link;

namespace {

// The same 64 digits in two cases: a link carrying upper_state must yield lower_state.
std::string const lower_state = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
std::string const upper_state = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
std::string const other_state = std::string(64, 'e');
std::string const prefix = "tervak://oauth/yandex/complete?";

TEST(OAuthStateFromDeepLink, takes_the_first_state_pair_of_64_hexadecimal_digits)
{
    struct Case {
        std::string url;
        std::optional<std::string> state;
    };
    // The first pair named exactly "state" decides, with no fallback: 63 digits followed by a good
    // second pair give nothing. The fragment is cut off before pairs are read, so "#done&state=x"
    // does no harm and "#state=" is not found. Values are neither trimmed nor percent-decoded: 61
    // digits plus "%41" are 64 characters, yet "%" is no hexadecimal digit. The prefix is compared
    // with case, and no slash may stand before the "?".
    std::vector<Case> const cases {
        { prefix + "state=" + lower_state, lower_state },
        { prefix + "state=" + upper_state, lower_state },
        { prefix + "from=mail&state=" + lower_state + "&flag", lower_state },
        { prefix + "state=" + lower_state + "#done&state=x", lower_state },
        { prefix + "flag&state=" + lower_state + "&state=zz", lower_state },
        { prefix + "state=" + lower_state.substr(1) + "&state=" + lower_state, std::nullopt },
        { prefix + "state=&state=" + lower_state, std::nullopt },
        { prefix + "state", std::nullopt },
        { prefix + "state=" + lower_state + "0", std::nullopt },
        { prefix + "state=" + lower_state.substr(1) + "g", std::nullopt },
        { prefix + "state=" + lower_state.substr(3) + "%41", std::nullopt },
        { prefix + "state= " + lower_state.substr(1), std::nullopt },
        { prefix + "State=" + lower_state, std::nullopt },
        { prefix + "#state=" + lower_state, std::nullopt },
        { "TERVAK://oauth/yandex/complete?state=" + lower_state, std::nullopt },
        { "tervak://oauth/yandex/completestate=" + lower_state, std::nullopt },
        { "tervak://oauth/yandex/complete/?state=" + lower_state, std::nullopt },
        { prefix, std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(oauth_state_from_deep_link(c.url), c.state) << c.url;
}

class DeepLink : public testing::Test {
protected:
    // A state left by an earlier test would otherwise be consumed here as if this test had put it
    // there.
    void SetUp() override { (void)consume_pending_oauth_deep_link(); }
    void TearDown() override { (void)consume_pending_oauth_deep_link(); }

    account_test::AccountFixture account;
};

TEST_F(DeepLink, two_links_before_a_consume_are_both_emitted_and_the_slot_keeps_the_second)
{
    account.window.made = true;
    handle_oauth_deep_link(account.context(), prefix + "state=" + upper_state);
    handle_oauth_deep_link(account.context(), prefix + "state=" + other_state);

    using account_test::EmittedEvent;
    // The payload is a JSON string, hence the added quotes, and the upper-case link already goes
    // out in lower case.
    EXPECT_EQ(account.events.events(),
        (std::vector<EmittedEvent> { { "launcher://oauth-deep-link", '"' + lower_state + '"' },
            { "launcher://oauth-deep-link", '"' + other_state + '"' } }));
    EXPECT_EQ(account.window.requests, (std::vector<std::string> { "show", "focus", "show", "focus" }));
    // The slot holds one value: the second link replaced the first, and consuming it leaves the
    // slot empty.
    EXPECT_EQ(consume_pending_oauth_deep_link(), other_state);
    EXPECT_EQ(consume_pending_oauth_deep_link(), std::nullopt);
}

TEST_F(DeepLink, another_link_changes_nothing)
{
    account.window.made = true;
    handle_oauth_deep_link(account.context(), prefix + "state=" + lower_state);
    handle_oauth_deep_link(account.context(), "tervak://somewhere/else?state=" + other_state);
    // The prefix is right but the state is malformed, so this link must not replace the good state
    // in the slot.
    handle_oauth_deep_link(account.context(), prefix + "state=short");

    // One event and two window requests, show and focus, are what the first link alone produces.
    EXPECT_EQ(account.events.events().size(), 1u);
    EXPECT_EQ(account.window.requests.size(), 2u);
    EXPECT_EQ(consume_pending_oauth_deep_link(), lower_state);
}

TEST_F(DeepLink, before_the_window_exists_the_state_is_kept_and_failures_are_ignored)
{
    account.events.fail_with = "no page";
    handle_oauth_deep_link(account.context(), prefix + "state=" + lower_state);
    // The window is not made yet, so nothing is asked of it, but the state must still be kept for
    // the page to pick up later.
    EXPECT_TRUE(account.window.requests.empty());
    EXPECT_EQ(consume_pending_oauth_deep_link(), lower_state);

    account.window.made = true;
    account.window.fail_with = "window gone";
    handle_oauth_deep_link(account.context(), prefix + "state=" + other_state);
    // A failed show does not stop the focus request, and neither failure keeps the new state out
    // of the slot.
    EXPECT_EQ(account.window.requests, (std::vector<std::string> { "show", "focus" }));
    EXPECT_EQ(account.events.events().size(), 2u);
    EXPECT_EQ(consume_pending_oauth_deep_link(), other_state);
}

TEST_F(DeepLink, every_link_is_logged_in_debug_qa_mode_only)
{
    handle_oauth_deep_link(account.context(), "tervak://quiet");
    EXPECT_FALSE(std::filesystem::exists(account.sensitive_log_path()));

    account.write_state(R"({"debqa":true})");
    // Logging comes before the link is judged: this one is no sign-in link and is still written in
    // full.
    handle_oauth_deep_link(account.context(), "tervak://other?x=1");
    handle_oauth_deep_link(account.context(), prefix + "state=" + lower_state);
    auto const log = account.sensitive_log();
    EXPECT_NE(log.find("=====\nOAuth deep link received: tervak://other?x=1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("=====\nOAuth deep link received: " + prefix + "state=" + lower_state + "\n"),
        std::string::npos)
        << log;
}

} // namespace
