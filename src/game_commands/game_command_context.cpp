/*
 * Starts background work on detached threads and finds the installed game's folder.
 */
#include "game_commands/game_command_context.h"

#include <system_error>
#include <thread>

namespace tervak::game_commands {

Result<void> start_detached_thread(std::function<void()> work)
{
    try {
        // Only a failed start is caught here; an exception that escapes `work` on the new thread
        // terminates the process.
        std::thread(std::move(work)).detach();
    } catch (std::system_error const& error) {
        return failure(error.what());
    }
    return {};
}

Result<std::filesystem::path> installed_game_dir(
    GameCommandContext const& context, core::PersistedState const& state)
{
    auto resolved = TRY(context.resolve_game_dir(state));
    if (state.current_path)
        return std::filesystem::path(*state.current_path);
    return resolved;
}

} // namespace tervak::game_commands
