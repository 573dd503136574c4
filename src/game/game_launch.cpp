#include "game/game_launch.h"

#include "account/analytics_goals.h"
#include "base/ascii_case.h"
#include "game/download_flags.h"
#include "game/game_executable.h"
#include "game/game_exit_watch.h"
#include "platform/executable_bit.h"

#include <algorithm>
#include <iostream>
#include <utility>

namespace tervak::game {

namespace {

// The executable relative to the game folder: in debug-QA mode a tester may
// pick the build, otherwise the installation's record decides.
Result<std::string> relative_executable_of(
    core::PersistedState const& state, std::optional<std::string> const& variant)
{
    if (state.debqa_enabled() && state.debqa_ignore_manifest_executable) {
        if (variant == "development")
            return std::string(second_known_executable_path());
        if (variant == "shipping")
            return std::string(shipping_executable_path());
        return failure("Выберите shipping или development для запуска игры");
    }
    return state.executable.value_or(std::string(shipping_executable_path()));
}

bool is_batch_file(std::filesystem::path const& path)
{
    return base::equal_ignoring_ascii_case(path.extension().string(), ".bat");
}

bool is_decimal_number(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Checks the player, in this order: signed in, with a user id, all digits.
Result<account::AuthCredentials> signed_in_player(LaunchServices const& services)
{
    auto credentials = services.load_credentials();
    if (!credentials)
        return failure("Authorization required");
    if (!credentials->yandex_id || credentials->yandex_id->empty())
        return failure("Не найден идентификатор пользователя Yandex ID");
    if (!is_decimal_number(*credentials->yandex_id))
        return failure("Идентификатор пользователя должен содержать только цифры");
    return std::move(*credentials);
}

Result<std::unique_ptr<platform::ChildProcess>> start_game(
    GameLaunchPlan const& plan, LaunchServices const& services)
{
    // A game from a download lacks the execute permission; a batch file is
    // read by cmd.exe and needs none.
    if (plan.process.program == plan.executable) {
        if (auto allowed = platform::allow_owner_to_execute(plan.executable); !allowed)
            return failure("Не удалось запустить игру: " + allowed.error());
    }
    auto started = services.processes.start(plan.process);
    if (!started)
        return failure("Не удалось запустить игру: " + started.error());
    return std::move(*started);
}

// Records the first start in this folder and raises its goal. The game runs
// already, so a failed save is only reported: the launch goes on and the game
// is watched all the same.
void record_first_run(core::PersistedState const& state, LaunchServices const& services)
{
    auto const key = first_run_folder_key(state.current_path, state.install_dir);
    if (!key || state.first_game_run_recorded_for == key)
        return;
    // Through the store's update, so a setting changed meanwhile by another
    // command is not written back with its old value.
    auto const saved = services.store.update([&](core::PersistedState& latest) -> Result<void> {
        latest.first_game_run_recorded_for = key;
        return {};
    });
    if (!saved) {
        std::cerr << "Failed to record the first game run: " << saved.error() << '\n';
        return;
    }
    if (services.raise_goal)
        services.raise_goal(account::goal::game_first_run);
}

void watch_started_game(std::unique_ptr<platform::ChildProcess> game, LaunchServices const& services)
{
    auto& store = services.store;
    ExitWatch watch { services.shell, [&store] { return store.load(); } };
    if (auto watching = start_game_exit_watch(std::move(game), std::move(watch)); !watching) {
        std::cerr << "Failed to watch the game process: " << watching.error() << '\n';
        GAME_RUNNING.exchange(false);
        for (auto const request :
            { WindowRequest::unminimize, WindowRequest::show, WindowRequest::set_focus })
            (void)services.shell->request_main_window(request);
    }
}

} // namespace

Result<GameLaunchPlan> plan_game_launch(core::PersistedState const& state,
    std::optional<std::string> const& variant, std::string const& user_id, std::string const& token,
    LaunchServices const& services)
{
    auto const game_folder = installed_game_folder(state, services.resolve_game_dir);
    auto const relative = TRY(relative_executable_of(state, variant));
    auto const found = resolve_game_path(game_folder, relative, services.files);
    if (!found)
        return failure("Game executable was not found: " + (game_folder / relative).string());

    GameLaunchPlan plan;
    plan.executable = found->full_path;
    plan.working_folder = plan.executable.has_parent_path() ? plan.executable.parent_path() : game_folder;
    plan.backend_url = services.backend_url(state.oauth_environment);
    auto& process = plan.process;
    if (is_batch_file(plan.executable)) {
        process.program = "cmd.exe";
        process.arguments = { "/C", plan.executable.string() };
        // What stands in for CREATE_NO_WINDOW: no console for the batch file.
        process.output = platform::OutputHandling::discard;
    } else {
        process.program = plan.executable;
        process.output = platform::OutputHandling::inherit;
    }
    process.arguments.push_back("-UserId=" + user_id);
    process.arguments.push_back("-Auth=" + token);
    if (state.debqa_enabled())
        process.arguments.push_back("-BackendUrl=" + plan.backend_url);
    process.working_folder = plan.working_folder;
    process.extra_environment = { { "TERVAK_USER_ID", user_id }, { "TERVAK_LAUNCH_TOKEN", token } };
    // The game goes on when the launcher ends.
    process.session = platform::SessionHandling::own_session;
    return plan;
}

std::string game_launch_diagnostics(GameLaunchPlan const& plan, std::string_view user_id)
{
    std::string text = "Game launch credentials";
    text.append("\nexecutable: ").append(plan.executable.string());
    text.append("\nworking directory: ").append(plan.working_folder.string());
    text.append("\n-UserId=").append(user_id);
    text.append("\nTERVAK_USER_ID=").append(user_id);
    text.append("\n-BackendUrl=").append(plan.backend_url);
    return text;
}

Result<void> launch_game(std::optional<std::string> const& variant, LaunchServices const& services)
{
    bool const running
        = services.game_running ? services.game_running() : is_game_running(services.resolve_game_dir);
    if (running)
        return failure("Игра уже запущена");
    auto const player = TRY(signed_in_player(services));
    auto const state = TRY(services.store.load());
    if (!state.installed_version)
        return failure("Игра не установлена");
    auto const plan = TRY(plan_game_launch(state, variant, *player.yandex_id, player.auth_token, services));
    services.log_sensitive(game_launch_diagnostics(plan, *player.yandex_id));
    auto game = TRY(start_game(plan, services));
    record_first_run(state, services);
    GAME_RUNNING.exchange(true);
    (void)services.shell->request_main_window(WindowRequest::hide);
    watch_started_game(std::move(game), services);
    return {};
}

} // namespace tervak::game
