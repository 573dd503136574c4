/*
 * Checks the two ways an analytics goal reaches the page. A goal raised while the launcher runs
 * goes out at once as an event, whereas the installer goal is added to the saved state and waits
 * there until a consume call hands the queue over. Recording and consuming both load and save the
 * state file, so the tests look at the answer as well as at the file and events left behind.
 */
#include "account/analytics_goals.h"

#include "account_fixture.h"

#include <gtest/gtest.h>

using tervak::account::consume_pending_analytics_goals;
using tervak::account::emit_analytics_goal;
using tervak::account::goal_emitter;
using tervak::account::record_installer_opened;

namespace {

using Goals = std::vector<std::string>;

class AnalyticsGoals : public testing::Test {
protected:
    account_test::AccountFixture account;
};

TEST_F(AnalyticsGoals, a_raised_goal_reaches_the_page_as_an_object_with_its_name)
{
    emit_analytics_goal(account.context(), "GameFirstRun");
    // goal_emitter binds the context into a callable that takes the goal name; it has to produce
    // the same event as the direct call above.
    goal_emitter(account.context())("GameDownload50");
    EXPECT_EQ(account.events.events(),
        (std::vector<account_test::EmittedEvent> { { "analytics://goal", R"({"goal":"GameFirstRun"})" },
            { "analytics://goal", R"({"goal":"GameDownload50"})" } }));
}

TEST_F(AnalyticsGoals, a_page_that_cannot_be_reached_does_not_fail_the_caller)
{
    account.events.fail_with = "no page";
    emit_analytics_goal(account.context(), "GameFirstRun");
    // The sink notes the goal even when told to fail, which shows that the event was tried and its
    // error went no further.
    EXPECT_EQ(account.events.goals(), Goals { "GameFirstRun" });
}

TEST_F(AnalyticsGoals, each_start_before_setup_queues_the_installer_goal_again_without_an_event)
{
    for (int start = 0; start < 3; ++start)
        ASSERT_TRUE(record_installer_opened(account.context()).has_value());
    // Three starts leave three equal entries: the queue does not merge duplicates.
    EXPECT_EQ(account.state().pending_analytics_goals, Goals(3, "LauncherInstallerOpened"));
    EXPECT_TRUE(account.events.events().empty());
}

TEST_F(AnalyticsGoals, after_setup_a_start_queues_nothing_and_writes_nothing)
{
    account.write_state(R"({"setupCompleted":true})");
    (void)account.state(); // the load's own migration writes once
    // Read after that load, so a difference found below can come from the recording call alone.
    auto const before = account.read_data_file("state.json");
    ASSERT_TRUE(record_installer_opened(account.context()).has_value());
    EXPECT_EQ(account.read_data_file("state.json"), before);
}

TEST_F(AnalyticsGoals, consuming_answers_the_queue_in_order_and_empties_it)
{
    auto state = account.state();
    state.pending_analytics_goals = { "LauncherInstallerOpened", "LauncherInstallFinished" };
    ASSERT_TRUE(tervak::core::save_persisted_state(state).has_value());

    EXPECT_EQ(consume_pending_analytics_goals(account.context()),
        (Goals { "LauncherInstallerOpened", "LauncherInstallFinished" }));
    // The state is asked for again here, so the emptied queue must have been saved and not just
    // returned.
    EXPECT_TRUE(account.state().pending_analytics_goals.empty());
    EXPECT_TRUE(account.events.events().empty());
}

TEST_F(AnalyticsGoals, consuming_an_empty_queue_writes_nothing)
{
    EXPECT_EQ(consume_pending_analytics_goals(account.context()), Goals {});
    EXPECT_FALSE(std::filesystem::exists(account.state_path()));
}

TEST_F(AnalyticsGoals, a_failed_save_keeps_the_goals_for_a_later_consume)
{
    ASSERT_TRUE(record_installer_opened(account.context()).has_value());
    account.break_state_saves();
    auto const failed = consume_pending_analytics_goals(account.context());
    // Consuming answers with goals only once the emptied queue is saved; handing them out after a
    // failed save would deliver them a second time later.
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().starts_with("Не удалось сохранить state.json: ")) << failed.error();
    EXPECT_FALSE(record_installer_opened(account.context()).has_value());

    account.mend_state_saves();
    // One entry comes back: the goal from before the failure survived, and the recording that
    // failed in between added nothing.
    EXPECT_EQ(consume_pending_analytics_goals(account.context()), Goals { "LauncherInstallerOpened" });
}

TEST_F(AnalyticsGoals, a_state_that_cannot_be_loaded_fails_both_with_its_text)
{
    account.write_state("[]");
    auto const recorded = record_installer_opened(account.context());
    ASSERT_FALSE(recorded.has_value());
    EXPECT_TRUE(recorded.error().starts_with("Некорректный state.json: ")) << recorded.error();
    EXPECT_EQ(consume_pending_analytics_goals(account.context()), tervak::failure(recorded.error()));
}

} // namespace
