#pragma once

#include "game/wait_timing.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

// Letting a network send, a body read or a sleep lose against the player's
// pause or cancel. The file work runs on plain threads, so a race is a step
// that polls a stop check while it waits: the HTTP client looks at it while a
// transfer waits and before each block (at least every 50 ms). The watch that
// fires stops the step and keeps what it saw, which the caller answers
// instead of the step's own result.
namespace tervak::game {

// True asks the step to stop at once and return.
using StopCheck = std::function<bool()>;

// What won a race against the step.
enum class Interruption {
    paused, // DOWNLOAD_PAUSED was seen set
    cancelled, // DOWNLOAD_CANCELLED was seen set; callers answer DOWNLOAD_CANCELLED_TEXT
};

enum class WatchedFlags {
    cancel,
    pause_and_cancel, // a cancel wins over a pause seen at the same look
};

// One look at the flags: none, or what a watch of `flags` reports.
std::optional<Interruption> look_at_download_flags(WatchedFlags flags);

// The stop check of one race. It keeps the first interruption it saw and
// answers true from then on; it may be polled from any thread.
class FlagWatch {
public:
    explicit FlagWatch(WatchedFlags flags)
        : m_flags(flags)
    {
    }

    bool should_stop();
    StopCheck stop_check()
    {
        return [this] { return should_stop(); };
    }
    std::optional<Interruption> interruption() const;

private:
    WatchedFlags m_flags;
    std::atomic<int> m_seen { no_interruption };
    static constexpr int no_interruption = -1;
};

enum class SleepOutcome { elapsed, cancelled };

// Sleeps `duration` (retry waits, pacing waits) in slices of at most 50 ms,
// looking at DOWNLOAD_CANCELLED (and the timing's abandonment) before each.
// A zero duration still looks once.
SleepOutcome race_sleep_with_cancel(std::chrono::nanoseconds duration, Timing timing = {});

} // namespace tervak::game
