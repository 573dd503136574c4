/*
 * Holds the settings screen's answer, its JSON form and the calls that read or change it. The
 * plain setters answer LauncherSettings, while the debqa ones answer a whole LauncherState, where
 * their fields are shown.
 */
#pragma once

#include "base/result.h"
#include "commands/launcher_state.h"
#include "core/persisted_state.h"

#include <cstdint>
#include <optional>
#include <string>

// The settings screen's commands: each loads the state, changes one thing,
// saves and answers a fresh reading.
namespace tervak::commands {

struct LauncherSettings {
    std::optional<std::string> install_dir;
    // Worked out at each reading instead of taken from the state, so it is filled even when
    // install_dir is none.
    std::string default_install_dir;
    bool launch_at_startup = true;
    bool reopen_after_game_exit = false;
    core::CloseAction close_action = core::CloseAction::MinimizeToTray;
    std::optional<std::uint64_t> download_speed_limit_kbps;

    bool operator==(LauncherSettings const&) const = default;
};

constexpr auto json_record(std::type_identity<LauncherSettings>)
{
    using namespace json;
    using S = LauncherSettings;
    return describe_record<S>("LauncherSettings", field("installDir", &S::install_dir),
        field("defaultInstallDir", &S::default_install_dir), field("launchAtStartup", &S::launch_at_startup),
        field("reopenAfterGameExit", &S::reopen_after_game_exit), field("closeAction", &S::close_action),
        field("downloadSpeedLimitKbps", &S::download_speed_limit_kbps));
}

nlohmann::ordered_json serialize_launcher_settings(LauncherSettings const& settings);

Result<LauncherSettings> get_launcher_settings();
// Blank text clears the folder and the recorded installation; other text makes the folder and puts
// the launcher's copy in it.
Result<LauncherSettings> set_install_dir(std::string const& install_dir);
Result<LauncherSettings> set_launch_at_startup(bool enabled);
Result<LauncherSettings> set_reopen_after_game_exit(bool enabled);
Result<LauncherSettings> set_close_action(core::CloseAction close_action);
// None is accepted and stored as no limit; a number must lie between 1 and 1048576.
Result<LauncherSettings> set_download_speed_limit(std::optional<std::uint64_t> limit_kbps);
// The trimmed path when it names an existing folder, else the This PC shell name.
std::string folder_picker_default_path(std::string const& path);

// Fails, changing nothing, unless the state has debqa enabled.
Result<LauncherState> set_debqa_ignore_manifest_executable(bool enabled);
Result<LauncherState> set_debqa_check_updates(bool enabled);
// A different environment also signs the player out.
Result<LauncherState> set_debqa_oauth_environment(core::OAuthEnvironment environment);

} // namespace tervak::commands
