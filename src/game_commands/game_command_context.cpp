#include "game_commands/game_command_context.h"

namespace tervak::game_commands {

Result<std::filesystem::path> installed_game_dir(
    GameCommandContext const& context, core::PersistedState const& state)
{
    auto resolved = TRY(context.resolve_game_dir(state));
    if (state.current_path)
        return std::filesystem::path(*state.current_path);
    return resolved;
}

} // namespace tervak::game_commands
