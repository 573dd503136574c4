#pragma once

#include "base/result.h"
#include "core/persisted_state.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// What the launcher can do now: the answer of get_launcher_state and of every
// command that changes the game, its source or a debug-QA switch.
namespace tervak::commands {

struct LauncherState {
    std::string phase;
    std::optional<std::string> installed_version;
    std::optional<std::string> current_path;
    bool is_authenticated = false;
    bool setup_completed = false;
    bool debqa_enabled = false;
    bool debqa_ignore_manifest_executable = false;
    bool debqa_check_updates = false;
    core::OAuthEnvironment oauth_environment = core::OAuthEnvironment::Stage4;
    bool oauth_environment_selection_required = false;
    core::GameSource game_source = core::GameSource::Release;
    std::string message;
    // The folder an uninstallation would remove, none when it would refuse.
    std::optional<std::string> launcher_dir;

    bool operator==(LauncherState const&) const = default;
};

constexpr auto json_record(std::type_identity<LauncherState>)
{
    using namespace json;
    using S = LauncherState;
    return describe_record<S>("LauncherState", field("phase", &S::phase),
        field("installedVersion", &S::installed_version), field("currentPath", &S::current_path),
        field("isAuthenticated", &S::is_authenticated), field("setupCompleted", &S::setup_completed),
        field("debqaEnabled", &S::debqa_enabled),
        field("debqaIgnoreManifestExecutable", &S::debqa_ignore_manifest_executable),
        field("debqaCheckUpdates", &S::debqa_check_updates), field("oauthEnvironment", &S::oauth_environment),
        field("oauthEnvironmentSelectionRequired", &S::oauth_environment_selection_required),
        field("gameSource", &S::game_source), field("message", &S::message),
        field("launcherDir", &S::launcher_dir, Presence::Defaulted, WriteRule::OmitWhenNone));
}

// Finishes an interrupted update, adopts or forgets installations as the game
// folder says, saves each change at once and answers the state. Fails with
// the text of the first step that fails; earlier saves stay.
Result<LauncherState> get_launcher_state();

// The twelve keys in their order, then "launcherDir" when there is one.
nlohmann::ordered_json serialize_launcher_state(LauncherState const& state);

} // namespace tervak::commands
