#pragma once

#include "base/result.h"
#include "json/record.h"

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tervak::account {

struct AccountContext;

// The names of the analytics goals, as the page and the analytics service
// know them.
namespace goal {
inline constexpr std::string_view launcher_installer_opened = "LauncherInstallerOpened";
inline constexpr std::string_view launcher_install_finished = "LauncherInstallFinished";
inline constexpr std::string_view authorization_started = "AuthorizationStarted";
inline constexpr std::string_view authorization_success = "AuthorizationSuccess";
inline constexpr std::string_view game_download_started = "GameDownloadStarted";
inline constexpr std::string_view update_download_started = "UpdateDownloadStarted";
inline constexpr std::string_view game_download_25 = "GameDownload25";
inline constexpr std::string_view game_download_50 = "GameDownload50";
inline constexpr std::string_view game_download_75 = "GameDownload75";
inline constexpr std::string_view game_install_finished = "GameInstallFinished";
inline constexpr std::string_view update_install_finished = "UpdateInstallFinished";
inline constexpr std::string_view game_first_run = "GameFirstRun";
inline constexpr std::string_view launcher_uninstall_finished = "LauncherUninstallFinished";
} // namespace goal

inline constexpr std::string_view analytics_goal_event = "analytics://goal";

// The payload of "analytics://goal": {"goal":"<name>"}.
struct AnalyticsGoalEvent {
    std::string goal {};
};

constexpr auto json_record(std::type_identity<AnalyticsGoalEvent>)
{
    using namespace tervak::json;
    return describe_record<AnalyticsGoalEvent>(
        "AnalyticsGoalEvent", field("goal", &AnalyticsGoalEvent::goal));
}

// Raises a goal while the launcher works: emits "analytics://goal" to the page
// and sends the goal server-to-server. Never fails and never waits for the
// network; callable from any thread.
void emit_analytics_goal(AccountContext& context, std::string_view goal);

// emit_analytics_goal bound to the context, for work that raises goals by
// itself (the progress tracker's download goals). The context must outlive it.
std::function<void(std::string_view)> goal_emitter(AccountContext& context);

// At start-up, before the page exists: while first-run setup is not
// completed, queues "LauncherInstallerOpened" in the persisted state (once
// more at every start) and sends it server-to-server. Fails with the texts of
// loading or saving the state; a goal that was not saved is not sent.
Result<void> record_installer_opened(AccountContext& context);

// Takes the queued goals out of the persisted state and sends each
// server-to-server, in queue order; answers them in that order. An empty
// queue answers an empty list without writing state.json. Fails with the
// texts of loading or saving the state; the goals then stay queued and
// nothing is sent.
Result<std::vector<std::string>> consume_pending_analytics_goals(AccountContext& context);

} // namespace tervak::account
