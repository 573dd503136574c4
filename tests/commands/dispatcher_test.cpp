/*
 * Drives the launcher's command table and dispatcher through a headless application and checks
 * names, kinds, timing of answers and error texts. Most tests take the table from the application
 * and hand it to dispatch_command together with a fake runner, so a test decides when, or whether,
 * a long task runs. The argument cases go through the application's own run instead, with real
 * JSON. A reply has two layers: an optional that says whether the command answered, and inside it
 * a result that holds either a value or an error text. Where stored state matters, a temporary
 * launcher home is declared first, so it outlives the application.
 */
#include "commands/dispatcher.h"
#include "headless_application.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace tervak::commands;

namespace {

// Keeps long tasks until the test runs them, to show they do not run inline.
class RecordingRunner final : public TaskRunner {
public:
    tervak::Result<void> run(std::function<void()> task) override
    {
        // Refusing comes before the task is stored, so a refused task leaves nothing in tasks. The
        // text comes back as the tail of the command's own error.
        if (refuse)
            return tervak::failure("Resource temporarily unavailable");
        tasks.push_back(std::move(task));
        return {};
    }
    bool refuse = false;
    std::vector<std::function<void()>> tasks;
};

// What the caller has at the moment dispatch_command returns; an empty answer means that the
// callback had not run by then.
struct Dispatched {
    DispatchOutcome outcome;
    std::optional<CommandAnswer> answer;
};

Dispatched dispatch(CommandTable const& table, TaskRunner& runner, std::string name)
{
    // The slot is shared with the callback because a long command's callback stays in the runner
    // after this function has returned.
    auto answer = std::make_shared<std::optional<CommandAnswer>>();
    auto const outcome = dispatch_command(table,
        Invocation { std::move(name), {}, [answer](CommandAnswer a) { *answer = std::move(a); } }, runner);
    // This copies the slot, so an answer that arrives later is not seen here. A test that runs a
    // queued task itself has to keep its own slot.
    return { outcome, *answer };
}

// The agreed list of 35 names. Adding, renaming or removing a command, or changing its kind, has
// to be done here as well, and the count in the next test follows.
std::map<std::string, CommandKind> const expected_kinds = {
    { "get_launcher_state", CommandKind::Short },
    { "get_launcher_settings", CommandKind::Short },
    { "set_install_dir", CommandKind::Short },
    { "set_launch_at_startup", CommandKind::Short },
    { "set_reopen_after_game_exit", CommandKind::Short },
    { "set_close_action", CommandKind::Short },
    { "set_download_speed_limit", CommandKind::Short },
    { "folder_picker_default_path", CommandKind::Short },
    { "set_debqa_ignore_manifest_executable", CommandKind::Short },
    { "set_debqa_check_updates", CommandKind::Short },
    { "set_debqa_oauth_environment", CommandKind::Short },
    { "exit_launcher", CommandKind::Short },
    { "start_yandex_login", CommandKind::Short },
    { "finish_yandex_login", CommandKind::Long },
    { "consume_pending_oauth_deep_link", CommandKind::Short },
    { "consume_pending_analytics_goals", CommandKind::Short },
    { "logout", CommandKind::Short },
    { "set_mock_token", CommandKind::Short },
    { "set_mock_auth", CommandKind::Short },
    { "select_game_source", CommandKind::Short },
    { "check_game_update", CommandKind::Long },
    { "install_or_update", CommandKind::Long },
    { "verify_game_files", CommandKind::Long },
    { "delete_game", CommandKind::Long },
    { "launch_game", CommandKind::Long },
    { "is_game_running", CommandKind::Short },
    { "cancel_game_download", CommandKind::Short },
    { "toggle_game_download_pause", CommandKind::Short },
    { "skip_component_installation", CommandKind::Short },
    { "check_launcher_update", CommandKind::Long },
    { "install_launcher_update", CommandKind::Long },
    { "complete_initial_setup", CommandKind::Short },
    { "get_system_launcher_installation", CommandKind::Short },
    { "is_uninstall_requested", CommandKind::Short },
    { "confirm_uninstall", CommandKind::Short },
};

TEST(CommandTable, lists_exactly_the_35_names_with_their_kinds)
{
    tervak::tools::HeadlessApplication const application(
        { .sink = [](std::string_view, tervak::json::JsonText const&) {} });
    CommandTable const& table = application.table();
    // Together with the lookups below, this rules out extra commands: 35 distinct names are each
    // found in a table of 35 entries, so no entry is left over.
    ASSERT_EQ(table.entries().size(), 35u);
    for (auto const& [name, kind] : expected_kinds) {
        auto const* command = table.find(name);
        // ASSERT rather than EXPECT, because the next line dereferences the pointer.
        ASSERT_NE(command, nullptr) << name;
        EXPECT_EQ(command->kind, kind) << name;
    }
}

TEST(Dispatcher, declines_near_misses_of_every_name)
{
    tervak::tools::HeadlessApplication const application(
        { .sink = [](std::string_view, tervak::json::JsonText const&) {} });
    CommandTable const& table = application.table();
    RecordingRunner runner;
    for (auto const& [name, kind] : expected_kinds) {
        std::string upper = name;
        // Plain ASCII arithmetic, which works because each listed name starts with a lower-case
        // letter: "logout" becomes "Logout".
        upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
        std::string changed = name;
        // The replacement must differ from the last letter, hence 'y' for a name that ends in 'x'.
        // "logout" becomes "logoux".
        changed.back() = changed.back() == 'x' ? 'y' : 'x';
        // For "logout" the five misses are "Logout", "logout ", " logout", "logoux" and "logou".
        // None may be matched by ignoring case, trimming or comparing prefixes.
        for (auto const& miss : { upper, name + " ", " " + name, changed, name.substr(0, name.size() - 1) }) {
            auto const result = dispatch(table, runner, miss);
            EXPECT_EQ(result.outcome, DispatchOutcome::Declined) << '"' << miss << '"';
            EXPECT_FALSE(result.answer.has_value());
        }
    }
    // A declined name must not reach the runner either, whatever kind its neighbour in the table
    // has.
    EXPECT_TRUE(runner.tasks.empty());
}

TEST(Dispatcher, short_commands_answer_before_returning_and_long_ones_in_their_task)
{
    tervak::test::TemporaryLauncherHome const home;
    tervak::tools::HeadlessApplication const application(
        { .sink = [](std::string_view, tervak::json::JsonText const&) {} });
    CommandTable const& table = application.table();
    RecordingRunner runner;

    auto const short_call = dispatch(table, runner, "get_launcher_settings");
    EXPECT_EQ(short_call.outcome, DispatchOutcome::Handled);
    // The helper's snapshot was taken as soon as the dispatch returned, so a value here proves
    // that the answer came inside the call.
    ASSERT_TRUE(short_call.answer.has_value());
    EXPECT_TRUE(runner.tasks.empty());

    auto answer = std::make_shared<std::optional<CommandAnswer>>();
    // Called directly rather than through the helper, because the slot must still be readable
    // after the task has run.
    auto const outcome = dispatch_command(table,
        Invocation { "install_or_update", {}, [answer](CommandAnswer a) { *answer = std::move(a); } },
        runner);
    EXPECT_EQ(outcome, DispatchOutcome::Handled);
    EXPECT_FALSE(answer->has_value());
    ASSERT_EQ(runner.tasks.size(), 1u);
    // Running the stored task by hand on this thread makes the answer arrive before the next line.
    // Only its arrival is checked, so the command may succeed or fail.
    runner.tasks[0]();
    ASSERT_TRUE(answer->has_value());
}

TEST(Dispatcher, a_removal_that_was_not_requested_is_refused_with_its_text)
{
    tervak::tools::HeadlessApplication const application(
        { .sink = [](std::string_view, tervak::json::JsonText const&) {} });
    CommandTable const& table = application.table();
    RecordingRunner runner;
    auto const result = dispatch(table, runner, "confirm_uninstall");
    ASSERT_TRUE(result.answer.has_value());
    // The outer optional holds a value because the command did answer; the inner result holds an
    // error because it refused.
    ASSERT_FALSE(result.answer->has_value());
    EXPECT_EQ(result.answer->error(), "Uninstall was not requested");
}

TEST(Dispatcher, a_long_command_whose_task_cannot_start_is_answered_with_the_reason)
{
    tervak::tools::HeadlessApplication const application(
        { .sink = [](std::string_view, tervak::json::JsonText const&) {} });
    RecordingRunner runner;
    runner.refuse = true;
    // Handled is expected even though nothing could be started: the name was recognised, and the
    // caller gets the failure through the same callback. Without that answer it would wait for
    // good.
    auto const result = dispatch(application.table(), runner, "check_game_update");
    EXPECT_EQ(result.outcome, DispatchOutcome::Handled);
    ASSERT_TRUE(result.answer.has_value());
    ASSERT_FALSE(result.answer->has_value());
    EXPECT_EQ(result.answer->error(),
        "Unable to start command check_game_update: Resource temporarily unavailable");
}

TEST(ThreadTaskRunner, runs_tasks_on_other_threads_and_waits_for_them)
{
    // The counter and the flag live outside the runner's scope because the tasks hold references
    // to them and may run until the runner is destroyed.
    std::atomic<int> ran { 0 };
    auto const caller = std::this_thread::get_id();
    std::atomic<bool> off_thread { true };
    {
        // The inner scope is the wait: the runner's destructor must not return before its tasks
        // are done, so the count read after it has to be the full 20.
        ThreadTaskRunner runner;
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(runner.run([&] {
                if (std::this_thread::get_id() == caller)
                    off_thread = false;
                ++ran;
            }));
        }
    }
    EXPECT_EQ(ran.load(), 20);
    EXPECT_TRUE(off_thread.load());
}

} // namespace

namespace {

// One call with its raw JSON arguments and the outcome expected of it.
struct ArgumentCase {
    char const* command;
    char const* arguments;
    // The key the argument error names; empty when the body runs and succeeds.
    char const* failing_key;
};

} // namespace

TEST(Dispatcher, arguments_are_decoded_in_order_and_a_refusal_runs_no_body)
{
    // Enum text is case-sensitive, so "Exit" fails where "exit" passes, and a missing speed limit
    // is as good as null. The complete_initial_setup pair shows the order: with installDir missing
    // and createShortcut of the wrong type the error names installDir, and once installDir is
    // given it names createShortcut.
    std::vector<ArgumentCase> const cases {
        { "set_close_action", R"({"closeAction":"Exit"})", "closeAction" },
        { "set_close_action", R"({"closeAction":"exit"})", "" },
        { "set_download_speed_limit", R"({"downloadSpeedLimitKbps":-1})", "downloadSpeedLimitKbps" },
        { "set_download_speed_limit", R"({"downloadSpeedLimitKbps":1.5})", "downloadSpeedLimitKbps" },
        { "set_download_speed_limit", R"({"downloadSpeedLimitKbps":null})", "" },
        { "set_download_speed_limit", R"({})", "" },
        { "set_mock_auth", R"({})", "userName" },
        { "set_mock_auth", R"({"userName":"Player","token":5})", "token" },
        { "complete_initial_setup", R"({"createShortcut":"yes"})", "installDir" },
        { "complete_initial_setup", R"({"installDir":"/games","createShortcut":"yes"})", "createShortcut" },
        { "select_game_source", R"({"selection":{"source":"beta"}})", "selection" },
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(std::string(test_case.command) + " " + test_case.arguments);
        // Each case gets a fresh home, so a state.json found at the end could only come from that
        // case.
        tervak::test::TemporaryLauncherHome const home;
        tervak::tools::HeadlessApplication application(
            { .sink = [](std::string_view, tervak::json::JsonText const&) {} });

        auto const answer
            = application.run(test_case.command, nlohmann::ordered_json::parse(test_case.arguments));

        ASSERT_TRUE(answer.has_value());
        if (*test_case.failing_key == '\0') {
            EXPECT_TRUE(answer->has_value()) << answer->error();
            continue;
        }
        ASSERT_FALSE(answer->has_value());
        // The backticks are part of the search, so the key must be quoted as a key and not merely
        // occur within another word.
        EXPECT_NE(answer->error().find(std::string("`") + test_case.failing_key + "`"), std::string::npos)
            << answer->error();
        EXPECT_NE(answer->error().find(test_case.command), std::string::npos) << answer->error();
        // The home started without a state.json, so its absence shows that no setter body got as
        // far as saving.
        EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "state.json"));
    }
}
