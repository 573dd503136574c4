#pragma once

#include "app-config/application_context.h"
#include "app/application.h"
#include "app/shell_events.h"
#include "app/startup_desktop.h"
#include "base/result.h"
#include "platform/inherited_handles.h"
#include "self_management/successor_start.h"

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// How one launcher process comes to life: `run` makes it the running
// launcher (or hands over to the one that runs), builds the desktop and the
// application and runs the event loop; `setup_app` is the set-up hook that
// builds the tray icon and the window "main" once the loop has started.
namespace tervak::app {

inline constexpr std::string_view tray_icon_id = "launcher-tray";
inline constexpr std::string_view quit_menu_text = "Закрыть";

// The self-management steps of the set-up, each replaceable where a test
// needs to see it called or fail.
struct SetupSteps {
    std::function<Result<void>()> migrate_launcher_data;
    std::function<Result<void>(account::AccountContext&)> record_installer_opened;
    std::function<void()> confirm_post_update_start;
    std::function<Result<void>()> register_url_protocol;
    // True when another launcher took over, and this process then ends: the
    // older registered copy, brought up to this one, or the previous launcher
    // that the settling of a cut-off update put back. The successor start
    // hands that launcher this one's channel with its start, and keeps it
    // when that launcher could not start.
    std::function<Result<bool>(self_management::SuccessorStart const&)> hand_over_to_registered_installation;
    std::function<Result<void>(bool enabled)> apply_launch_at_startup;

    // The launcher's own steps.
    static SetupSteps launcher();
};

struct SetupParts {
    StartupDesktop& desktop;
    ShellEventContext& events;
    app_config::ApplicationContext const& context;
    // The process's command line, the program path first.
    std::span<std::string const> arguments;
    SetupSteps steps = SetupSteps::launcher();
    // How a launcher that takes over from this one is started: the one
    // instance passes to it. Empty where this process holds no channel.
    self_management::SuccessorStart successor {};
};

// How the set-up hook ended when no step stopped it.
enum class SetupOutcome {
    // The window "main" exists: this launcher goes on.
    running,
    // Another launcher took over, and this one is asked to exit with 0.
    handed_over,
};

// The set-up hook, run once on the UI thread before any window exists. Fails
// with the text of the step that stopped it; what ran before stays done.
Result<SetupOutcome> setup_app(SetupParts const& parts);

// The framework as `run` drives it, built once this process is the running
// launcher.
class LauncherFramework : public StartupDesktop {
public:
    // What the application needs of the desktop.
    virtual Desktop desktop() = 0;
    // Every command of the page goes to `application` from here on.
    virtual void install_command_handler(Application& application) = 0;
    // Onto the UI thread, from any thread.
    virtual void post(std::function<void()> task) = 0;
    // Runs the event loop; `setup_hook` runs on it first. Answers the exit
    // code of the request that ended the loop, or the hook's failure. Once
    // the loop has ended the window and the tray icon are out of sight.
    virtual Result<int> run_event_loop(std::function<Result<void>()> setup_hook) = 0;
};

// How long a quitting launcher waits for its long commands to stop.
inline constexpr std::chrono::milliseconds quit_patience { 3000 };

struct RunParts {
    std::vector<std::string> arguments;
    // What the process was given at its start (platform::StartHandles::take,
    // first thing in main): the single-instance channel of a launcher that
    // this one takes over from.
    platform::StartHandles start_handles {};
    std::function<Result<std::unique_ptr<LauncherFramework>>(app_config::ApplicationContext const&)>
        build_framework;
    // Ends the process at once with this exit code, without unwinding and with
    // every thread still where it is; never returns. Used when work has not
    // stopped within quit_patience.
    std::function<void(int exit_code)> end_process_now;
    SetupSteps steps = SetupSteps::launcher();
};

// The launcher's run routine. Answers the process's exit code: 0 after a
// hand-over to the running launcher or an exit request; 101 with "failed to
// run Tervak launcher: <cause>" on standard error when the application
// cannot be built or its set-up hook fails. After the event loop the long
// commands are stopped and waited for (quit_patience at most, then the
// process ends through `end_process_now`); the single-instance channel is
// kept until then, so that no later start runs beside work of this one,
// unless it went to a program that took over, with that program's start.
// Only the running launcher holds the shared lock on its executable: a later
// start, which only hands over, keeps no updater from replacing the file.
int run(RunParts parts);

} // namespace tervak::app
