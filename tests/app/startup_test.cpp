// The start-up's set-up hook and the handlers of the tray, the window, later
// starts and deep links, over a recording desktop.

#include "account/oauth_deep_link.h"
#include "app/startup.h"
#include "core/launcher_flags.h"
#include "core/persisted_state_store.h"
#include "support/recording_desktop_shell.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>

namespace {

using namespace tervak;
using Calls = std::vector<std::string>;

// The recorded form of the four window requests. Tests compare these texts whole with the shell's
// call list, so the numbers are what tells the requests apart.
std::string const unminimize = "window request 1";
std::string const show = "window request 2";
std::string const focus = "window request 3";
std::string const hide = "window request 0";
// Sixty-four hexadecimal digits, put into the links as their state and expected back alone,
// without the rest of the link.
std::string const state_hex = std::string(64, 'a');

// The tray and the window "main" as the set-up hook builds them.
class RecordingStartupDesktop final : public app::StartupDesktop {
public:
    // The list belongs to the fixture, which also writes the hook's steps into it. That is how one
    // comparison can prove the order of desktop calls and steps together.
    explicit RecordingStartupDesktop(Calls& steps)
        : m_steps(steps)
    {
    }
    Result<void> build_tray_icon(app::TrayIconOptions options, app::TrayHandlers handlers) override
    {
        m_steps.push_back("tray");
        tray = std::move(options);
        tray_handlers = std::move(handlers);
        return {};
    }
    Result<void> build_main_window(app::MainWindowOptions const& options) override
    {
        m_steps.push_back("window");
        window_visibility = options.visibility;
        window_data_dir = options.data_dir;
        // The call and its options are recorded before this point, so a failing window still shows
        // up in the list.
        return window_failure ? Result<void>(failure(*window_failure)) : Result<void> {};
    }
    void set_main_window_event_handler(std::function<app::CloseResponse(app::WindowEvent)> handler) override
    {
        m_steps.push_back("window events");
        window_events = std::move(handler);
    }

    std::optional<app::TrayIconOptions> tray;
    app::TrayHandlers tray_handlers;
    std::optional<app::WindowVisibility> window_visibility;
    std::filesystem::path window_data_dir;
    std::function<app::CloseResponse(app::WindowEvent)> window_events;
    std::optional<std::string> window_failure;

private:
    Calls& m_steps;
};

// Holds a whole launcher start around recording doubles. The pending link and the two core flags
// outlive a fixture, so they are cleared around each test to keep one test from changing the next.
struct Startup : testing::Test {
    // Consuming empties the pending slot; the value itself doesn't matter here.
    void SetUp() override { (void)account::consume_pending_oauth_deep_link(); }
    void TearDown() override
    {
        core::LAUNCHER_UPDATE_IN_PROGRESS = false;
        core::UNINSTALL_REQUESTED = false;
    }

    // Replaces the link service and the event context together, because the context is built on
    // the service and must not be used with an earlier one.
    app::DeepLinkService& links(std::vector<std::string> arguments)
    {
        deep_links.emplace(std::move(arguments), app_config::build_app_context().deep_link_schemes);
        events.emplace(app::ShellEventContext {
            .shell = *shell, .account = account, .deep_links = *deep_links, .request_exit = [this](int code) {
                exit_code = code;
            } });
        return *deep_links;
    }
    // Builds a context for a plain start if there is none yet. After set_up or links it returns
    // the one they made, so a test keeps working on the same state.
    app::ShellEventContext& context()
    {
        if (!events)
            links({ "/app/Tervak.exe" });
        return *events;
    }

    // The hook's own steps, written down in order; each may be made to fail.
    app::SetupSteps steps()
    {
        // Makes a step from its name. The name is captured by value because the step runs after
        // this function has returned, while failing_step is read through the fixture at the moment
        // the step runs.
        auto step = [this](std::string name) {
            return [this, name]() -> Result<void> {
                steps_taken.push_back(name);
                if (failing_step == name)
                    return failure(name + " failed");
                return {};
            };
        };
        return {
            .migrate_launcher_data = step("migrate"),
            .record_installer_opened
            = [step](account::AccountContext&) { return step("installer opened")(); },
            .confirm_post_update_start = [this] { steps_taken.push_back("post-update"); },
            .register_url_protocol = step("url protocol"),
            .hand_over_to_registered_installation
            = [this](self_management::SuccessorStart const&) -> Result<bool> {
                steps_taken.push_back("hand-over");
                return handed_over;
            },
            .apply_launch_at_startup = [this](bool enabled) -> Result<void> {
                // A bool prints as 1 or 0, giving "autostart 1" for true. The step refuses every
                // time, so any set-up that reaches it also proves the refusal is tolerated.
                steps_taken.push_back("autostart " + std::to_string(enabled));
                return failure("autostart refused");
            },
        };
    }

    // The service gets its copy of the arguments first; only then are they moved into the member,
    // which keeps them alive beyond this call.
    Result<app::SetupOutcome> set_up(std::vector<std::string> arguments = { "/app/Tervak.exe" })
    {
        links(arguments);
        stored_arguments = std::move(arguments);
        return app::setup_app({ .desktop = desktop,
            .events = *events,
            .context = app_config::build_app_context(),
            .arguments = stored_arguments,
            .steps = steps() });
    }

    // The directory may not exist yet, so it is created first. Opening the stream truncates an
    // earlier state, and the temporary closes at the end of the statement, so the text is on disk
    // before the next call reads it.
    void write_state(std::string const& text)
    {
        std::filesystem::create_directories(home.data_dir());
        std::ofstream(home.data_dir() / "state.json") << text;
    }

    Calls calls() const { return shell->calls(); }

    test::TemporaryLauncherHome home;
    // Declared before the account context, whose initialiser dereferences it; members are
    // initialised in declaration order.
    std::shared_ptr<test::RecordingDesktopShell> shell = std::make_shared<test::RecordingDesktopShell>();
    account::AccountContext account { .events = *shell, .browser = *shell, .window = *shell };
    std::optional<app::DeepLinkService> deep_links;
    std::optional<app::ShellEventContext> events;
    std::optional<int> exit_code;
    Calls steps_taken;
    RecordingStartupDesktop desktop { steps_taken };
    std::vector<std::string> stored_arguments;
    // Empty means no step fails, since no step has an empty name.
    std::string failing_step;
    bool handed_over = false;
};

TEST_F(Startup, setup_builds_the_tray_then_runs_every_step_in_order_and_creates_the_window)
{
    write_state(R"({"launchAtStartup": true})");
    // The outcome is running although the autostart step returned a failure.
    EXPECT_EQ(set_up(), app::SetupOutcome::running);
    EXPECT_EQ(steps_taken,
        (Calls { "tray", "migrate", "installer opened", "post-update", "url protocol", "hand-over",
            "autostart 1", "window", "window events" }));
    ASSERT_TRUE(desktop.tray);
    EXPECT_EQ(desktop.tray->id, "launcher-tray");
    EXPECT_EQ(desktop.tray->tooltip, "Орвилия");
    ASSERT_EQ(desktop.tray->menu.size(), 1u);
    EXPECT_EQ(desktop.tray->menu[0].id, "quit");
    EXPECT_EQ(desktop.tray->menu[0].text, "Закрыть");
    EXPECT_TRUE(desktop.tray->menu[0].enabled);
    EXPECT_FALSE(desktop.tray->menu_on_left_click);
    EXPECT_FALSE(desktop.tray->icon_rgba.empty());
    EXPECT_EQ(desktop.window_visibility, app::WindowVisibility::shown);
    EXPECT_EQ(desktop.window_data_dir, home.data_dir());
    EXPECT_FALSE(exit_code);
}

TEST_F(Startup, setup_stops_at_a_failing_step_and_ignores_the_ones_that_may_fail)
{
    // The second hook step fails: the tray is already built by then, and nothing after the failing
    // step may run.
    failing_step = "installer opened";
    auto const stopped = set_up();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "installer opened failed");
    EXPECT_EQ(steps_taken, (Calls { "tray", "migrate", "installer opened" }));

    // launchAtStartup false: autostart is left alone; a broken state only
    // skips that step.
    for (auto const* state : { R"({"launchAtStartup": false})", "{broken" }) {
        write_state(state);
        steps_taken.clear();
        failing_step.clear();
        ASSERT_TRUE(set_up());
        EXPECT_EQ(steps_taken,
            (Calls { "tray", "migrate", "installer opened", "post-update", "url protocol", "hand-over",
                "window", "window events" }))
            << state;
    }

    steps_taken.clear();
    failing_step = "url protocol";
    ASSERT_FALSE(set_up());
    // The failing step is the last entry, so neither the hand-over nor the window was reached.
    EXPECT_EQ(steps_taken.back(), "url protocol");

    steps_taken.clear();
    failing_step.clear();
    // The desktop's own error text has to come out of the set-up unchanged.
    desktop.window_failure = "Unable to create window main: no";
    EXPECT_EQ(set_up().error(), "Unable to create window main: no");
}

TEST_F(Startup, a_hand_over_ends_the_launcher_with_0_before_any_window)
{
    handed_over = true;
    // A hand-over is a success with its own outcome, not an error. The list below ends there: no
    // autostart, window or window handler follows.
    EXPECT_EQ(set_up(), app::SetupOutcome::handed_over);
    EXPECT_EQ(steps_taken,
        (Calls { "tray", "migrate", "installer opened", "post-update", "url protocol", "hand-over" }));
    EXPECT_EQ(exit_code, 0);
}

TEST_F(Startup, an_autostart_hides_the_window_and_a_start_link_is_kept_for_the_page)
{
    ASSERT_TRUE(set_up({ "/app/Tervak.exe", "--autostart" }));
    EXPECT_EQ(desktop.window_visibility, app::WindowVisibility::hidden);
    // The flag is a single further argument too, but it isn't a link, so nothing is pending.
    EXPECT_FALSE(account::consume_pending_oauth_deep_link());

    ASSERT_TRUE(set_up({ "/app/Tervak.exe", "tervak://oauth/yandex/complete?state=" + state_hex }));
    EXPECT_EQ(account::consume_pending_oauth_deep_link(), state_hex);
    // Two further arguments, or another scheme: no start link.
    ASSERT_TRUE(set_up({ "/app/Tervak.exe", "tervak://oauth/yandex/complete?state=" + state_hex, "x" }));
    // Nothing is consumed between this start and the one before, so the single check below covers
    // both.
    ASSERT_TRUE(set_up({ "/app/Tervak.exe", "https://oauth/yandex/complete?state=" + state_hex }));
    EXPECT_FALSE(account::consume_pending_oauth_deep_link());
}

TEST_F(Startup, the_tray_restores_the_window_on_a_left_release_only_and_quit_exits_with_0)
{
    using app::MouseButton;
    using app::MouseButtonState;
    using app::TrayEventKind;
    // Each event differs from the restoring one in a single field: button down, right button,
    // double click, move.
    for (auto const event :
        { app::TrayIconEvent { TrayEventKind::click, MouseButton::left, MouseButtonState::down },
            app::TrayIconEvent { TrayEventKind::click, MouseButton::right, MouseButtonState::up },
            app::TrayIconEvent { TrayEventKind::double_click, MouseButton::left, MouseButtonState::up },
            app::TrayIconEvent { TrayEventKind::move, MouseButton::left, MouseButtonState::up } })
        app::on_tray_icon_event(context(), event);
    EXPECT_TRUE(calls().empty());
    // A default event counts as a left click being released, the one kind that restores the
    // window.
    app::on_tray_icon_event(context(), {});
    EXPECT_EQ(calls(), (Calls { unminimize, show, focus }));

    // Menu ids are compared with their case, so "Quit" does nothing.
    app::on_tray_menu_event(context(), "Quit");
    EXPECT_FALSE(exit_code);
    app::on_tray_menu_event(context(), "quit");
    EXPECT_EQ(exit_code, 0);
}

TEST_F(Startup, a_close_request_follows_the_close_action_and_goes_through_during_a_launcher_update)
{
    struct Case {
        std::optional<std::string> state;
        app::CloseResponse response;
        Calls calls;
        std::optional<int> exit_code;
    };
    // A missing state and an unreadable one both hide the window, just as "minimize-to-tray" does.
    // With "exit" the close is still prevented, because ending is asked of the front end through
    // request_exit, with code 0.
    Case const cases[] = {
        { R"({"closeAction": "exit"})", app::CloseResponse::prevent, {}, 0 },
        { R"({"closeAction": "minimize-to-tray"})", app::CloseResponse::prevent, { hide }, std::nullopt },
        { std::nullopt, app::CloseResponse::prevent, { hide }, std::nullopt },
        { "{not json", app::CloseResponse::prevent, { hide }, std::nullopt },
    };
    for (auto const& c : cases) {
        // Removing a file that isn't there is no error. It keeps the case without a state from
        // seeing the one written before it.
        std::filesystem::remove(home.data_dir() / "state.json");
        if (c.state)
            write_state(*c.state);
        shell = std::make_shared<test::RecordingDesktopShell>();
        // Dropping the context makes context() build a new one on the new shell, so the calls of
        // each case start from an empty list.
        events.reset();
        exit_code.reset();
        EXPECT_EQ(app::on_main_window_event(context(), app::WindowEvent::close_requested), c.response);
        EXPECT_EQ(calls(), c.calls) << c.state.value_or("(none)");
        EXPECT_EQ(exit_code, c.exit_code) << c.state.value_or("(none)");
    }

    EXPECT_EQ(app::on_main_window_event(context(), app::WindowEvent::other), app::CloseResponse::allow);
    write_state(R"({"closeAction": "exit"})");
    // The state still says "exit", yet during an update the close goes through and no exit is
    // requested. TearDown clears the flag again.
    core::LAUNCHER_UPDATE_IN_PROGRESS = true;
    exit_code.reset();
    EXPECT_EQ(
        app::on_main_window_event(context(), app::WindowEvent::close_requested), app::CloseResponse::allow);
    EXPECT_FALSE(exit_code);
}

TEST_F(Startup, a_second_start_raises_uninstall_once_brings_the_window_forward_and_passes_its_link)
{
    ASSERT_TRUE(set_up());
    // Plays a later start and returns only the calls it caused: the list's length is taken before,
    // and everything past it is the result. The program path is put in front, as in a real
    // argument list.
    auto second = [&](Calls arguments) {
        auto const before = calls().size();
        arguments.insert(arguments.begin(), "/app/Tervak.exe");
        app::on_second_instance(*events, arguments, "/home/player");
        // Named so that both iterators below come from the same copy; calls() returns a new one
        // each time.
        auto const all = calls();
        return Calls(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    };

    // The repeated flag emits one event, and the window isn't brought forward by this start.
    EXPECT_EQ(second({ "--uninstall", "--uninstall", "--autostart" }),
        (Calls { "emit launcher://uninstall-requested null" }));
    EXPECT_TRUE(core::UNINSTALL_REQUESTED);
    EXPECT_EQ(second({ "--autostart" }), Calls {});
    // Unlike the tray, a later start shows and focuses the window without an unminimize request.
    EXPECT_EQ(second({}), (Calls { show, focus }));

    auto const link = "tervak://oauth/yandex/complete?state=" + state_hex;
    auto const after_link = second({ link });
    EXPECT_EQ(account::consume_pending_oauth_deep_link(), state_hex);
    // The state is both kept for the page and emitted to it as a JSON string, hence the quotes.
    // Only its presence is checked, since other calls may stand around it.
    EXPECT_NE(std::ranges::find(after_link, "emit launcher://oauth-deep-link \"" + state_hex + "\""),
        after_link.end());
    // A link beside another argument is no deep link.
    (void)second({ link, "--autostart" });
    EXPECT_FALSE(account::consume_pending_oauth_deep_link());
}

TEST_F(Startup, a_deep_link_payload_that_is_not_a_list_of_urls_is_dropped_whole)
{
    auto const link = "tervak://oauth/yandex/complete?state=" + state_hex;
    // Not an array, a number in the array, a text that is no URL, and text after the array. In the
    // last three the good link comes first, so a handler that took links one by one would keep it
    // and fail here.
    for (auto const& payload : { std::string("{}"), std::string("[\"" + link + "\", 3]"),
             std::string("[\"" + link + "\", \"not a url\"]"), std::string("[\"" + link + "\"] x") }) {
        app::on_deep_link_urls(context(), payload);
        EXPECT_FALSE(account::consume_pending_oauth_deep_link()) << payload;
    }
    // Whitespace after the array and around a URL is accepted, and a valid URL of another scheme
    // is passed over without spoiling the list.
    app::on_deep_link_urls(context(), "[\"https://example.test/\", \" " + link + "\"] \n");
    EXPECT_EQ(account::consume_pending_oauth_deep_link(), state_hex);
}

TEST(DeepLinks, urls_are_normalised_and_only_one_tervak_argument_is_a_start_link)
{
    EXPECT_EQ(app::normalized_absolute_url(" TERVAK://oauth/x?state=1\n"), "tervak://oauth/x?state=1");
    // Scheme and host become lower case, 443 goes as the default port of https, and "/a/../b"
    // resolves to "/b".
    EXPECT_EQ(app::normalized_absolute_url("HTTPS://Example.TEST:443/a/../b"), "https://example.test/b");
    EXPECT_FALSE(app::normalized_absolute_url("no scheme"));
    // A scheme has to begin with a letter.
    EXPECT_FALSE(app::normalized_absolute_url("1abc:x"));
    auto const schemes = app_config::build_app_context().deep_link_schemes;
    // The first argument is the program, so the link is the second; it comes back normalised.
    EXPECT_EQ(app::deep_link_of(std::vector<std::string> { "p", "Tervak://a" }, schemes), "tervak://a");
    // The scheme is compared whole: one that merely begins with "tervak" doesn't count.
    EXPECT_FALSE(app::deep_link_of(std::vector<std::string> { "p", "tervakx://a" }, schemes));
    EXPECT_FALSE(app::deep_link_of(std::vector<std::string> { "p" }, schemes));
}

} // namespace
