#include "game/pause_gate.h"

#include "game/download_flags.h"

namespace tervak::game {

Result<void> wait_while_paused(Sleeper& sleeper)
{
    for (;;) {
        bool const paused = DOWNLOAD_PAUSED.load();
        if (DOWNLOAD_CANCELLED.load())
            return failure(DOWNLOAD_CANCELLED_TEXT);
        if (!paused)
            return {};
        sleeper.sleep_for(flag_poll_interval);
    }
}

} // namespace tervak::game
