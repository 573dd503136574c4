#include "app/startup.h"

#include "account/analytics_goals.h"
#include "account/oauth_deep_link.h"
#include "core/data_folder.h"
#include "core/persisted_state_store.h"
#include "platform/single_instance.h"
#include "platform/thread_with_stack.h"
#include "self_management/hand_over.h"
#include "self_management/interrupted_update.h"
#include "self_management/launch_at_startup.h"
#include "self_management/launcher_executable_lock.h"
#include "self_management/post_update_confirmation.h"
#include "self_management/url_protocol.h"

#include <deque>
#include <iostream>
#include <mutex>

namespace tervak::app {

namespace {

constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;

Result<void> build_tray_icon(SetupParts const& parts)
{
    auto& events = parts.events;
    TrayIconOptions options {
        .id = std::string(tray_icon_id),
        .icon_rgba = app_config::default_window_icon_rgba(),
        .tooltip = std::string(app_config::game_title),
        .menu
        = { { .id = std::string(quit_menu_item), .text = std::string(quit_menu_text), .enabled = true } },
        .menu_on_left_click = false,
    };
    if (options.icon_rgba.empty())
        return failure("Tray icon is missing");
    return parts.desktop.build_tray_icon(std::move(options),
        { .on_icon_event = [&events](TrayIconEvent const& event) { on_tray_icon_event(events, event); },
            .on_menu_event = [&events](std::string_view id) { on_tray_menu_event(events, id); } });
}

Result<void> pass_start_links(SetupParts const& parts)
{
    auto& events = parts.events;
    events.deep_links.listen([&events](std::string_view payload) { on_deep_link_urls(events, payload); });
    for (auto const& link : TRY(events.deep_links.start_links()))
        account::handle_oauth_deep_link(events.account, link);
    return {};
}

void apply_autostart_setting(SetupParts const& parts)
{
    // An unreadable state skips the step; start-up never removes the value.
    auto const state = core::load_persisted_state();
    if (state && state->launch_at_startup)
        (void)parts.steps.apply_launch_at_startup(true);
}

Result<void> build_main_window(SetupParts const& parts)
{
    if (parts.context.windows.empty())
        return failure("Window configuration is missing");
    auto const data_dir = TRY(core::launcher_data_dir());
    auto const visibility = self_management::arguments_request_autostart(parts.arguments)
        ? WindowVisibility::hidden
        : WindowVisibility::shown;
    TRY(parts.desktop.build_main_window(
        { .config = parts.context.windows.front(), .data_dir = data_dir, .visibility = visibility }));
    auto& events = parts.events;
    parts.desktop.set_main_window_event_handler(
        [&events](WindowEvent event) { return on_main_window_event(events, event); });
    return {};
}

// Later starts reach the channel's thread at any time; they are handled on
// the UI thread, and only once the set-up hook is through, so that the window
// and the deep-link listener exist. A start made meanwhile waits for the
// hook's outcome: taken when this launcher goes on; refused, as by a quitting
// launcher, when it fails, so that the start runs itself. A start's command
// line is acted on only when the start got the answer that it was taken: one
// that gave up waiting, or ended, has nothing of it done.
//
// While a program that takes over from this launcher is started (the
// installed copy, a previous launcher put back, the updater), starts wait as
// during the set-up. Once it runs it holds the channel, which it got with its
// start; the waiting starts, and any that still reaches this launcher, are
// then told so and hand over again, to it.
class SecondStartRelay {
public:
    void deliver(platform::SecondStart start, platform::SecondStartAnswer answer)
    {
        std::lock_guard lock(m_mutex);
        if (m_passed)
            answer.moved_on();
        else if (m_closed)
            answer.refused();
        else if (m_handler && !m_holding)
            take(std::move(start), answer);
        else if (answer.later())
            m_waiting.push_back({ std::move(start), std::move(answer) });
    }

    void open(std::function<void(platform::SecondStart)> handler)
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        m_handler = std::move(handler);
        if (!m_holding)
            take_waiting();
    }

    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_holding = true;
    }

    void passed()
    {
        std::lock_guard lock(m_mutex);
        m_passed = true;
        for (auto& waiting : m_waiting)
            waiting.answer.moved_on();
        m_waiting.clear();
        close_locked();
    }

    void keep()
    {
        std::lock_guard lock(m_mutex);
        m_holding = false;
        if (m_handler)
            take_waiting();
    }

    // From here on no handler runs: the launcher is leaving, and a later
    // start, the waiting ones included, waits for it to be gone and runs
    // itself, or hands over to the program that took its place.
    void close()
    {
        std::lock_guard lock(m_mutex);
        close_locked();
    }

private:
    struct Waiting {
        platform::SecondStart start;
        platform::SecondStartAnswer answer;
    };

    void take(platform::SecondStart start, platform::SecondStartAnswer& answer)
    {
        if (answer.taken())
            m_handler(std::move(start));
    }

    void take_waiting()
    {
        for (auto& waiting : m_waiting)
            take(std::move(waiting.start), waiting.answer);
        m_waiting.clear();
    }

    void close_locked()
    {
        m_closed = true;
        m_handler = nullptr;
        for (auto& waiting : m_waiting)
            waiting.answer.refused();
        m_waiting.clear();
    }

    std::mutex m_mutex;
    bool m_closed = false;
    // The channel went to the program that took over.
    bool m_passed = false;
    // A program that takes over is being started: starts wait even once the
    // set-up is through.
    bool m_holding = false;
    std::function<void(platform::SecondStart)> m_handler;
    std::deque<Waiting> m_waiting;
};

int failed_to_run(std::string_view cause)
{
    std::cerr << "failed to run Tervak launcher: " << cause << '\n';
    return 101;
}

} // namespace

SetupSteps SetupSteps::launcher()
{
    return {
        .migrate_launcher_data = [] { return core::migrate_launcher_data(); },
        .record_installer_opened
        = [](account::AccountContext& account) { return account::record_installer_opened(account); },
        .confirm_post_update_start = [] { self_management::confirm_post_update_start(); },
        .register_url_protocol = [] { return self_management::register_url_protocol(); },
        // An update cut off before it ended is settled first: a previous
        // launcher put back takes over as the installed copy does.
        .hand_over_to_registered_installation
        = [](self_management::SuccessorStart const& successor) -> Result<bool> {
            if (self_management::settle_interrupted_update(successor))
                return true;
            return self_management::hand_over_to_registered_installation(successor);
        },
        .apply_launch_at_startup
        = [](bool enabled) { return self_management::apply_launch_at_startup(enabled); },
    };
}

Result<SetupOutcome> setup_app(SetupParts const& parts)
{
    TRY(build_tray_icon(parts));
    TRY(parts.steps.migrate_launcher_data());
    TRY(parts.steps.record_installer_opened(parts.events.account));
    parts.steps.confirm_post_update_start();
    TRY(parts.events.deep_links.register_schemes());
    TRY(parts.steps.register_url_protocol());
    TRY(pass_start_links(parts));
    if (TRY(parts.steps.hand_over_to_registered_installation(parts.successor))) {
        parts.events.request_exit(0);
        return SetupOutcome::handed_over;
    }
    apply_autostart_setting(parts);
    TRY(build_main_window(parts));
    return SetupOutcome::running;
}

int run(RunParts parts)
{
    app_config::ApplicationContext const* context = nullptr;
    if (auto const built = platform::run_on_thread_with_stack(
            context_stack_bytes, [&] { context = &app_config::build_app_context(); });
        !built) {
        std::cerr << "unable to create thread with 8MiB stack: " << built.error() << '\n';
        return 101;
    }
    if (!context) {
        std::cerr << "the generated application context failed during creation\n";
        return 101;
    }

    SecondStartRelay relay;
    std::error_code no_folder;
    platform::SecondStart const own { .arguments = parts.arguments,
        .working_folder = std::filesystem::current_path(no_folder) };
    auto const running = platform::claim_single_instance(
        { .name = std::string(context->identity.identifier),
            .on_second_start =
                [&relay](platform::SecondStart start, platform::SecondStartAnswer answer) {
                    relay.deliver(std::move(start), std::move(answer));
                } },
        own, std::move(parts.start_handles));
    if (!running)
        return failed_to_run(running.error());
    if (!*running)
        return 0;
    // The updater may replace this executable only once the process has
    // ended. A later start, which ends as soon as its command line is taken,
    // takes no such lock: it may wait for the channel that an updater holds,
    // and would keep that updater from the file for as long as it waited.
    auto const executable_lock = self_management::hold_launcher_executable();
    // The channel's thread uses the relay: it goes first on every way out.
    // It is also the last thing this process lets go of, once nothing of it
    // writes any more: until then a new start hands over to this one.
    struct ChannelRelease {
        ~ChannelRelease() { platform::release_single_instance(); }
    } const channel_release;

    auto framework = parts.build_framework(*context);
    if (!framework)
        return failed_to_run(framework.error());
    auto& desktop = **framework;
    auto application_desktop = desktop.desktop();
    // The channel's thread stops before the waiting starts are told that the
    // channel moved on: none reaches this launcher again.
    self_management::SuccessorStart const successor { .hold_single_instance = [&relay] { relay.hold(); },
        .single_instance_handles = [] { return platform::single_instance_handles(); },
        .pass_single_instance =
            [&relay] {
                platform::pass_on_single_instance();
                relay.passed();
            },
        .keep_single_instance = [&relay] { relay.keep(); } };
    application_desktop.successor = successor;
    Application application(std::move(application_desktop));
    desktop.install_command_handler(application);
    DeepLinkService deep_links(parts.arguments, context->deep_link_schemes);
    ShellEventContext events { .shell = *desktop.desktop().shell,
        .account = application.account(),
        .deep_links = deep_links,
        .request_exit = desktop.desktop().request_exit };
    SetupParts setup { .desktop = desktop,
        .events = events,
        .context = *context,
        .arguments = parts.arguments,
        .steps = std::move(parts.steps),
        .successor = successor };

    auto const ended = desktop.run_event_loop([&]() -> Result<void> {
        auto const outcome = setup_app(setup);
        if (!outcome) {
            relay.close();
            return failure(outcome.error());
        }
        if (*outcome == SetupOutcome::running)
            relay.open([&](platform::SecondStart start) {
                desktop.post([&events, start = std::move(start)] {
                    on_second_instance(events, start.arguments, start.working_folder);
                });
            });
        return {};
    });
    relay.close();
    int const exit_code = ended ? *ended : failed_to_run(ended.error());
    // Work that will not stop in time ends with the process, where it stands;
    // the channel goes only with it.
    if (!application.wind_down(quit_patience) && parts.end_process_now)
        parts.end_process_now(exit_code);
    return exit_code;
}

} // namespace tervak::app
