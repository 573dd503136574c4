#pragma once

#include "base/result.h"
#include "core/game_source.h"
#include "json/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tervak::core {

// What closing the main window does.
enum class CloseAction { MinimizeToTray, Exit };

// Which of the maker's OAuth servers a debug-QA sign-in talks to.
enum class OAuthEnvironment { Stage, Stage4, Prod };

// The game executable relative to the game folder when nothing else is known:
// the engine's shipping build.
inline constexpr std::string_view default_game_executable
    = "Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe";

// Everything the launcher remembers between runs, as state.json holds it.
// Nothing keeps it in memory between commands: users load it through the state
// store (persisted_state_store.h), change a few fields and save it whole.
//
// Four members are plaintext that exists only in memory: `yandex_id`,
// `auth_token`, `custom_manifest_url` and `manifest_url`. Saving never writes
// them; it rebuilds their protected companions from them, and loading fills
// them from those companions. The protected texts a load leaves in the record
// are never consulted again.
struct PersistedState {
    std::optional<std::string> installed_version;
    std::optional<std::string> current_path;
    std::optional<std::string> executable;
    std::optional<std::string> install_dir;
    std::optional<std::string> yandex_id;
    std::optional<std::string> auth_token;
    std::optional<std::string> encrypted_auth;
    std::optional<std::string> prerequisites_installed_for;
    bool setup_completed = false;
    bool launch_at_startup = true;
    bool reopen_after_game_exit = true;
    CloseAction close_action = CloseAction::MinimizeToTray;
    std::optional<std::uint64_t> download_speed_limit_kbps;
    // Debug-QA mode is on only when this is true; false and none both mean off,
    // but a stored false is kept as false.
    std::optional<bool> debqa;
    // The fields from here to `local_game_dir` are debug-QA settings: a save
    // writes them only while `debqa` is true, and their defaults otherwise.
    bool debqa_ignore_manifest_executable = false;
    bool debqa_check_updates = false;
    OAuthEnvironment oauth_environment = OAuthEnvironment::Stage4;
    bool oauth_environment_selected = false;
    GameSource game_source = GameSource::Release;
    std::optional<GameSource> installed_game_source;
    std::optional<std::string> custom_manifest_url;
    std::optional<std::string> encrypted_custom_manifest_url;
    std::optional<std::string> local_game_dir;
    std::vector<std::string> pending_analytics_goals;
    std::optional<std::string> first_game_run_recorded_for;
    std::string mytracker_lvid;
    std::string manifest_url;
    std::optional<std::string> encrypted_manifest_url;

    bool operator==(PersistedState const&) const = default;

    // True only when debug-QA mode is on.
    bool debqa_enabled() const { return debqa.value_or(false); }
};

// Reads the text of state.json: an object (or the array form, whose first four
// values are required), unknown keys skipped, every known key optional.
// Fails with the JSON reader's text ("invalid type: ..., expected struct
// PersistedState at line 1 column 1", "duplicate field `installDir` ...").
Result<PersistedState> parse_persisted_state(std::string_view text);

// The file text of a record that is ready to be written (debug-QA fields reset,
// protected texts rebuilt): keys in declaration order, each only when its write
// rule says so, in the indented layout. Fails with the writer's text when a
// text member is not valid UTF-8.
Result<std::string> persisted_state_file_text(PersistedState const& prepared);

constexpr auto json_enum(std::type_identity<CloseAction>)
{
    return tervak::json::describe_enum<CloseAction>(
        std::pair { CloseAction::MinimizeToTray, "minimize-to-tray" },
        std::pair { CloseAction::Exit, "exit" });
}

constexpr auto json_enum(std::type_identity<OAuthEnvironment>)
{
    return tervak::json::describe_enum<OAuthEnvironment>(std::pair { OAuthEnvironment::Stage, "stage" },
        std::pair { OAuthEnvironment::Stage4, "stage-4" }, std::pair { OAuthEnvironment::Prod, "prod" });
}

constexpr auto json_record(std::type_identity<PersistedState>)
{
    using namespace tervak::json;
    using S = PersistedState;
    constexpr auto defaulted = Presence::Defaulted;
    // Keys that appear only in some saves (the debug-QA switches at their
    // defaults) are removed after writing, see persisted_state_file_text.
    return describe_record<S>("PersistedState", field("installedVersion", &S::installed_version),
        field("currentPath", &S::current_path), field("executable", &S::executable),
        field("installDir", &S::install_dir), field("yandexId", &S::yandex_id, defaulted, WriteRule::Never),
        field("authToken", &S::auth_token, defaulted, WriteRule::Never),
        field("encryptedAuth", &S::encrypted_auth, defaulted),
        field("prerequisitesInstalledFor", &S::prerequisites_installed_for, defaulted),
        field("setupCompleted", &S::setup_completed, defaulted),
        field("launchAtStartup", &S::launch_at_startup, defaulted),
        field("reopenAfterGameExit", &S::reopen_after_game_exit, defaulted),
        field("closeAction", &S::close_action, defaulted),
        field("downloadSpeedLimitKbps", &S::download_speed_limit_kbps, defaulted, WriteRule::OmitWhenNone),
        field("debqa", &S::debqa, defaulted, WriteRule::OmitWhenNone),
        field("debqaIgnoreManifestExecutable", &S::debqa_ignore_manifest_executable, defaulted),
        field("debqaCheckUpdates", &S::debqa_check_updates, defaulted),
        field("oauthEnvironment", &S::oauth_environment, defaulted),
        field("oauthEnvironmentSelected", &S::oauth_environment_selected, defaulted),
        field("gameSource", &S::game_source, defaulted),
        field("installedGameSource", &S::installed_game_source, defaulted, WriteRule::OmitWhenNone),
        field("customManifestUrl", &S::custom_manifest_url, defaulted, WriteRule::Never),
        field("encryptedCustomManifestUrl", &S::encrypted_custom_manifest_url, defaulted,
            WriteRule::OmitWhenNone),
        field("localGameDir", &S::local_game_dir, defaulted, WriteRule::OmitWhenNone),
        field("pendingAnalyticsGoals", &S::pending_analytics_goals, defaulted),
        field("firstGameRunRecordedFor", &S::first_game_run_recorded_for, defaulted),
        field("mytrackerLvid", &S::mytracker_lvid, defaulted),
        field("manifestUrl", &S::manifest_url, defaulted, WriteRule::Never),
        field("encryptedManifestUrl", &S::encrypted_manifest_url, defaulted));
}

} // namespace tervak::core
