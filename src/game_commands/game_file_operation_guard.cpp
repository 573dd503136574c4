/*
 * Implements the guard as one atomic flag, which the owning guard clears on destruction.
 */
#include "game_commands/game_file_operation_guard.h"

namespace tervak::game_commands {

GameFileOperationGuard::GameFileOperationGuard(GameFileOperationGuard&& other) noexcept
    : m_owns(other.m_owns)
{
    // Otherwise the moved-from guard's destructor would clear the flag while the command still
    // runs.
    other.m_owns = false;
}

GameFileOperationGuard::~GameFileOperationGuard()
{
    if (m_owns)
        GAME_FILE_OPERATION_RUNNING.store(false);
}

Result<GameFileOperationGuard> GameFileOperationGuard::acquire()
{
    // One atomic step, so two callers cannot both find it free.
    if (GAME_FILE_OPERATION_RUNNING.exchange(true))
        return failure(game_file_operation_running_text);
    return GameFileOperationGuard {};
}

} // namespace tervak::game_commands
