#pragma once

#include "account/auth_credentials.h"
#include "account/oauth_server.h"
#include "base/result.h"
#include "core/debqa_log.h"
#include "core/persisted_state.h"
#include "core/persisted_state_store.h"
#include "game/application_shell.h"
#include "game/progress_tracker.h"
#include "game/running_game.h"
#include "platform/file_system.h"
#include "platform/process.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The page's command launch_game: the installed game started for the
// signed-in player, then watched until it exits.
namespace tervak::game {

// The stored credentials (token trimmed and never empty, user id trimmed),
// none when signed out or unreadable.
using CredentialsLoader = std::function<std::optional<account::AuthCredentials>()>;

// The backend base address of an OAuth environment, for "-BackendUrl=".
using BackendAddress = std::function<std::string(core::OAuthEnvironment)>;

// What the launch uses of the rest of the launcher. The shell and the goal
// emitter (account::goal_emitter of the application) have no default; the
// others are the system's unless a test brings its own.
struct LaunchServices {
    std::shared_ptr<ApplicationShell> shell {};
    GoalEmitter raise_goal {}; // for "GameFirstRun"; empty raises nothing
    CredentialsLoader load_credentials = account::load_auth_credentials;
    BackendAddress backend_url = account::oauth_backend_url;
    GameDirResolver resolve_game_dir {}; // empty: the game folder "." unless `currentPath` says
    std::function<bool()> game_running {}; // empty: is_game_running(resolve_game_dir)
    std::function<void(std::string_view)> log_sensitive = core::log_debqa_sensitive;
    core::PersistedStateStore& store = core::persisted_state_store();
    platform::ProcessRunner& processes = platform::system_process_runner();
    platform::FileSystem& files = platform::system_file_system();
};

// The game process as the launch will start it.
struct GameLaunchPlan {
    platform::ProcessSpec process {};
    std::filesystem::path executable {}; // full path of the file found
    std::filesystem::path working_folder {};
    std::string backend_url {};
};

// Chooses the executable and builds the process of an installed game for a
// checked user id: a batch file through "cmd.exe" with "/C", anything else
// directly; "-UserId=", "-Auth=" and, in debug-QA mode, "-BackendUrl=";
// TERVAK_USER_ID and TERVAK_LAUNCH_TOKEN in its environment. Fails with
// "Выберите shipping или development для запуска игры" or
// "Game executable was not found: <folder>/<relative path>".
Result<GameLaunchPlan> plan_game_launch(core::PersistedState const& state,
    std::optional<std::string> const& variant, std::string const& user_id, std::string const& token,
    LaunchServices const& services);

// The debug-QA diagnostics block of a launch. It never holds the token.
std::string game_launch_diagnostics(GameLaunchPlan const& plan, std::string_view user_id);

// Starts the game, records its first start in this folder (goal
// "GameFirstRun"), sets GAME_RUNNING, hides the main window and leaves the
// game to watch_game_exit. Fails, in this order of checks, with
// "Игра уже запущена", "Authorization required",
// "Не найден идентификатор пользователя Yandex ID",
// "Идентификатор пользователя должен содержать только цифры", the state's
// load text, "Игра не установлена", the texts of plan_game_launch, or
// "Не удалось запустить игру: <error>". Once the game has started it answers
// success: a failed first-run record or watcher start goes to standard error.
Result<void> launch_game(std::optional<std::string> const& variant, LaunchServices const& services);

} // namespace tervak::game
