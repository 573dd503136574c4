#include "commands/game_command_services.h"

#include "account/analytics_goals.h"
#include "account/auth_credentials.h"
#include "commands/launcher_state.h"
#include "game/install_folder.h"
#include "game/running_game.h"

namespace tervak::commands {

game::GameDirResolver game_dir_resolver()
{
    return [](core::PersistedState const& state) { return game::resolve_game_dir(state); };
}

namespace {

game::GoalEmitter goal_emitter(CommandContext const& context)
{
    return
        [&account = context.account](std::string_view goal) { account::emit_analytics_goal(account, goal); };
}

} // namespace

game_commands::GameCommandContext game_command_context(CommandContext const& context)
{
    game_commands::GameCommandContext game;
    game.window = context.application;
    game.goals = goal_emitter(context);
    game.signed_in = [] { return account::load_auth_credentials().has_value(); };
    game.launcher_state = []() -> Result<game_commands::LauncherStateAnswer> {
        return serialize_launcher_state(TRY(get_launcher_state()));
    };
    game.resolve_game_dir = game_dir_resolver();
    game.forget_missing_installation = [](core::PersistedState& state) -> Result<void> {
        TRY(game::forget_missing_installation(state));
        return {};
    };
    game.document_client = context.game_client;
    game.file_check.client = context.game_client;
    // A quit ends the file work at its next look, as a cancel would, also a
    // run that began just before it and so cleared the cancel.
    game.quitting = context.quitting;
    game.file_check.download.timing.abandon = context.quitting;
    // The patch documents keep their own time-outs but trust what the game's
    // downloads trust.
    game.patch_document_client.ca_file = context.game_client.ca_file;
    game.game_running = [] { return game::is_game_running(game_dir_resolver()); };
    return game;
}

game::LaunchServices launch_services(CommandContext const& context)
{
    return game::LaunchServices {
        .shell = context.application,
        .raise_goal = goal_emitter(context),
        .resolve_game_dir = game_dir_resolver(),
    };
}

} // namespace tervak::commands
