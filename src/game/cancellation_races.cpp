/*
 * Turns the global download flags into answers that end a waiting step. FlagWatch latches the
 * first interruption in m_seen, so later polls no longer read the flags. race_sleep_with_cancel
 * needs no watch and reads the cancel flag itself.
 */
#include "game/cancellation_races.h"

#include "game/download_flags.h"
#include "game/pause_gate.h"

#include <algorithm>

namespace tervak::game {

std::optional<Interruption> look_at_download_flags(WatchedFlags flags)
{
    // The pause is read first, so a cancel set between the two loads still wins.
    bool const paused = flags == WatchedFlags::pause_and_cancel && DOWNLOAD_PAUSED.load();
    if (DOWNLOAD_CANCELLED.load())
        return Interruption::cancelled;
    if (paused)
        return Interruption::paused;
    return std::nullopt;
}

bool FlagWatch::should_stop()
{
    if (m_seen.load() != no_interruption)
        return true;
    auto const interruption = look_at_download_flags(m_flags);
    if (!interruption)
        return false;
    int expected = no_interruption;
    // If another thread latched first, the exchange fails and that thread's value stays.
    m_seen.compare_exchange_strong(expected, static_cast<int>(*interruption));
    return true;
}

std::optional<Interruption> FlagWatch::interruption() const
{
    int const seen = m_seen.load();
    if (seen == no_interruption)
        return std::nullopt;
    return static_cast<Interruption>(seen);
}

SleepOutcome race_sleep_with_cancel(std::chrono::nanoseconds duration, Timing timing)
{
    // A fixed deadline keeps late wake-ups from adding up: 120 ms is slept as 50, 50 and 20.
    auto const deadline = timing.clock->now() + duration;
    for (;;) {
        if (DOWNLOAD_CANCELLED.load() || timing.abandon.stop_requested())
            return SleepOutcome::cancelled;
        auto const left = elapsed_between(timing.clock->now(), deadline);
        if (left <= std::chrono::nanoseconds::zero())
            return SleepOutcome::elapsed;
        timing.sleeper->sleep_for(std::min<std::chrono::nanoseconds>(left, flag_poll_interval));
    }
}

} // namespace tervak::game
