#include "game/download_control.h"

#include "game/download_flags.h"

namespace tervak::game {

void cancel_game_download()
{
    DOWNLOAD_CANCELLED.exchange(true);
    DOWNLOAD_PAUSED.exchange(false);
}

bool toggle_game_download_pause()
{
    // One compare-and-swap, so that two toggles at once cannot both answer the
    // same value.
    bool paused = DOWNLOAD_PAUSED.load();
    while (!DOWNLOAD_PAUSED.compare_exchange_weak(paused, !paused)) { }
    return !paused;
}

void skip_component_installation() { SKIP_COMPONENTS_REQUESTED.exchange(true); }

} // namespace tervak::game
