#pragma once

#include "game/wait_timing.h"

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <type_traits>

// Letting a network send, a body read or a sleep lose against the player's
// pause or cancel. The file work runs on plain threads, so a race is a step
// that polls a stop check while it waits: the HTTP client looks at it while a
// transfer waits and before each block (at least every 50 ms). The watch that
// fires stops the step, and the race answers what it saw instead of the
// step's own result.
namespace tervak::game {

// True asks the step to stop at once and return.
using StopCheck = std::function<bool()>;

// What won a race against the step.
enum class Interruption {
    paused,    // DOWNLOAD_PAUSED was seen set
    cancelled, // DOWNLOAD_CANCELLED was seen set; callers answer DOWNLOAD_CANCELLED_TEXT
};

// The step's own result, or the watch that stopped it.
template<class T>
using Raced = std::expected<T, Interruption>;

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
    explicit FlagWatch(WatchedFlags flags) : flags_(flags) { }

    bool should_stop();
    StopCheck stop_check() { return [this] { return should_stop(); }; }
    std::optional<Interruption> interruption() const;

private:
    WatchedFlags flags_;
    std::atomic<int> seen_ { no_interruption };
    static constexpr int no_interruption = -1;
};

template<class Step>
using RacedResult = Raced<std::invoke_result_t<Step&, StopCheck const&>>;

// Runs `step(stop)`; when the watch stopped it, the interruption replaces what
// the step returned (a stopped transfer's error). The step must return soon
// after `stop` answers true and not use it after returning.
template<class Step>
RacedResult<Step> race_against_download_flags(WatchedFlags flags, Step& step)
{
    FlagWatch watch(flags);
    StopCheck const stop = watch.stop_check();
    auto outcome = std::invoke(step, stop);
    if (auto const interruption = watch.interruption())
        return std::unexpected(*interruption);
    return outcome;
}

// An HTTP send raced against a cancel: the response or the client's error, or
// Interruption::cancelled. A pause does not stop a send.
template<class Step>
RacedResult<Step> race_send_with_cancel(Step&& send)
{
    return race_against_download_flags(WatchedFlags::cancel, send);
}

// A response body read raced against a pause and a cancel: what the step
// answers (the end of the body or its read error; the blocks go to the step's
// own handler), or Interruption::paused (the caller drops the response and
// waits at the pause gate) or Interruption::cancelled.
template<class Step>
RacedResult<Step> race_chunk_with_pause_and_cancel(Step&& receive)
{
    return race_against_download_flags(WatchedFlags::pause_and_cancel, receive);
}

enum class SleepOutcome { elapsed, cancelled };

// Sleeps `duration` (retry waits, pacing waits) in slices of at most 50 ms,
// looking at DOWNLOAD_CANCELLED (and the timing's abandonment) before each.
// A zero duration still looks once.
SleepOutcome race_sleep_with_cancel(std::chrono::nanoseconds duration, Timing timing = {});

} // namespace tervak::game
