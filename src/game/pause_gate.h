#pragma once

#include "base/result.h"
#include "game/wait_timing.h"

#include <chrono>
#include <stop_token>

namespace tervak::game {

// How often a waiting loop looks at DOWNLOAD_PAUSED and DOWNLOAD_CANCELLED:
// a pause or a cancel is seen within this time wherever the work waits.
inline constexpr std::chrono::milliseconds flag_poll_interval { 50 };

// The pause and cancel gate that every file loop passes before its next step
// (a request, a read, a job). Returns at once when nothing is paused; holds
// the calling thread in 50 ms sleeps while DOWNLOAD_PAUSED is set. Fails with
// DOWNLOAD_CANCELLED_TEXT as soon as DOWNLOAD_CANCELLED is seen, paused or not,
// and the same way once `abandon` is requested (the work was given up); the
// pause flag is left as it is.
Result<void> wait_while_paused(Sleeper& sleeper = system_sleeper(), std::stop_token const& abandon = {});

} // namespace tervak::game
