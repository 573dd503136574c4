/*
 * Blocks a detached thread on the game process, then clears the running flag, restores the window
 * if wanted and emits the exit event, in that order.
 */
#include "game/game_exit_watch.h"

#include "game/download_flags.h"

#include <system_error>
#include <thread>
#include <utility>

namespace tervak::game {

void watch_game_exit(std::unique_ptr<platform::ChildProcess> game, ExitWatch const& watch)
{
    (void)game->wait();
    // Cleared before the window requests and the event, so whoever reacts to them already finds
    // the game marked as ended.
    GAME_RUNNING.exchange(false);
    auto const state = watch.load_state();
    if (!state || state->reopen_after_game_exit) {
        for (auto const request :
            { WindowRequest::unminimize, WindowRequest::show, WindowRequest::set_focus })
            (void)watch.shell->request_main_window(request);
    }
    (void)watch.shell->emit(game_exited_event, json::JsonText::null());
}

Result<void> start_game_exit_watch(std::unique_ptr<platform::ChildProcess> game, ExitWatch watch)
{
    try {
        // The thread owns both moved arguments, so nothing refers to the caller's stack after the
        // detach.
        std::thread([](std::unique_ptr<platform::ChildProcess> child,
                        ExitWatch const& watched) { watch_game_exit(std::move(child), watched); },
            std::move(game), std::move(watch))
            .detach();
    } catch (std::system_error const& error) {
        return failure(error.what());
    }
    return {};
}

} // namespace tervak::game
