#pragma once

#include "base/result.h"
#include "core/persisted_state.h"
#include "game/application_shell.h"
#include "platform/process.h"

#include <functional>
#include <memory>

// The thread that waits for a started game to end and gives the launcher's
// window back to the player.
namespace tervak::game {

struct ExitWatch {
    // Held for as long as the watch runs, so the shell outlives its last use.
    std::shared_ptr<ApplicationShell> shell;
    // Read when the game has ended, for `reopenAfterGameExit`.
    std::function<Result<core::PersistedState>()> load_state;
};

// Waits until the game ends (its exit status and a failing wait are ignored),
// clears GAME_RUNNING, brings the window back (unminimize, show, set focus)
// when `reopenAfterGameExit` is set or the state cannot be read, then emits
// "game://exited". Every failure on the way is ignored.
void watch_game_exit(std::unique_ptr<platform::ChildProcess> game, ExitWatch const& watch);

// Runs watch_game_exit on a detached thread of its own. Fails with the
// system's text when no thread can be started; the game is then not watched.
Result<void> start_game_exit_watch(std::unique_ptr<platform::ChildProcess> game, ExitWatch watch);

} // namespace tervak::game
