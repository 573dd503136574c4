#pragma once

#include "base/result.h"
#include "core/persisted_state.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// What the launcher can do now: the answer of get_launcher_state and of every
// command that changes the game, its source or a debug-QA switch.
namespace tervak::commands {

// The install, verification or deletion of the game files under way, as a
// page that starts while it runs is told of it: the page loaded again after
// its web process ended shows it and follows it to its end.
struct RunningFileOperation {
    // "install_or_update", "verify_game_files" or "delete_game".
    std::string command;
    // The newest `launcher://progress` payload of the run; none before its
    // first (and a deletion sends none).
    std::optional<nlohmann::ordered_json> progress;
    bool paused = false;
    // A cancel was asked for and the run has not ended yet.
    bool cancelling = false;

    bool operator==(RunningFileOperation const&) const = default;
};

constexpr auto json_record(std::type_identity<RunningFileOperation>)
{
    using namespace json;
    using S = RunningFileOperation;
    return describe_record<S>("RunningFileOperation", field("command", &S::command),
        field("progress", &S::progress), field("paused", &S::paused), field("cancelling", &S::cancelling));
}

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
    // Answered to the page's own call only, while a file operation runs.
    std::optional<RunningFileOperation> operation;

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
        field("launcherDir", &S::launcher_dir, Presence::Defaulted, WriteRule::OmitWhenNone),
        field("operation", &S::operation, Presence::Defaulted, WriteRule::OmitWhenNone));
}

// Finishes an interrupted update, adopts or forgets installations as the game
// folder says, saves each change at once and answers the state. Fails with
// the text of the first step that fails; earlier saves stay.
Result<LauncherState> get_launcher_state();

// The twelve keys in their order, then "launcherDir" and "operation" when
// there are.
nlohmann::ordered_json serialize_launcher_state(LauncherState const& state);

} // namespace tervak::commands
