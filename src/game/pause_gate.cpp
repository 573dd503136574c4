/*
 * Polls the shared pause and cancel flags until the work may go on or must stop.
 */
#include "game/pause_gate.h"

#include "game/download_flags.h"

namespace tervak::game {

Result<void> wait_while_paused(Sleeper& sleeper, std::stop_token const& abandon)
{
    for (;;) {
        // Read before the cancel flag: when a cancel is set first and the pause cleared after it,
        // seeing no pause here means the cancel is seen below.
        bool const paused = DOWNLOAD_PAUSED.load();
        if (DOWNLOAD_CANCELLED.load() || abandon.stop_requested())
            return failure(DOWNLOAD_CANCELLED_TEXT);
        if (!paused)
            return {};
        sleeper.sleep_for(flag_poll_interval);
    }
}

} // namespace tervak::game
