/*
 * Turns a block's size into a wait. pace_block divides the size by the current limit, queues that
 * share behind those of other downloads in the common slot, and sleeps after the slot's lock is
 * released. A new setting replaces the limit and restarts the queue.
 */
#include "game/download_pacing.h"

#include "game/cancellation_races.h"
#include "game/download_flags.h"

#include <algorithm>
#include <limits>

namespace tervak::game {

namespace {

// A block's share of the timeline, to the nanosecond. Beyond a century the
// duration no longer fits; no block of a real download comes near that.
std::chrono::nanoseconds share_of(std::uint64_t size, std::uint64_t limit)
{
    constexpr double longest_seconds = 100.0 * 365 * 24 * 3600;
    // Capped before the cast, since converting an out-of-range double to an integer is undefined.
    double const seconds = std::min(static_cast<double>(size) / static_cast<double>(limit), longest_seconds);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

} // namespace

void DownloadPacingSlot::reset(MonotonicInstant now)
{
    std::lock_guard const lock(m_mutex);
    m_reserved_until = now;
}

std::chrono::nanoseconds DownloadPacingSlot::reserve(MonotonicInstant now, std::chrono::nanoseconds share)
{
    std::lock_guard const lock(m_mutex);
    auto const start = std::max(m_reserved_until.value_or(now), now);
    // With now at 10 s, the slot at 10.2 s and a 0.1 s share, the caller waits 0.3 s.
    m_reserved_until = start + share;
    return elapsed_between(now, *m_reserved_until);
}

std::uint64_t download_speed_limit_bytes(std::optional<std::uint64_t> limit_kbps)
{
    constexpr std::uint64_t largest_setting = 1'048'576;
    if (!limit_kbps || *limit_kbps == largest_setting)
        return 0;
    constexpr auto saturated = std::numeric_limits<std::uint64_t>::max();
    // Tested before multiplying: 2^54 * 1024 would wrap to 0, which means unlimited.
    return *limit_kbps > saturated / 1024 ? saturated : *limit_kbps * 1024;
}

void apply_download_speed_limit(std::optional<std::uint64_t> limit_kbps, MonotonicClock const& clock)
{
    DOWNLOAD_SPEED_LIMIT.exchange(download_speed_limit_bytes(limit_kbps));
    DOWNLOAD_PACING_SLOT.reset(clock.now());
}

Result<void> pace_block(std::uint64_t size, Timing timing)
{
    // Read once, so a concurrent change to 0 cannot reach the division.
    auto const limit = DOWNLOAD_SPEED_LIMIT.load();
    if (limit == 0 || size == 0)
        return {};
    auto const wait = DOWNLOAD_PACING_SLOT.reserve(timing.clock->now(), share_of(size, limit));
    if (race_sleep_with_cancel(wait, timing) == SleepOutcome::cancelled)
        return failure(DOWNLOAD_CANCELLED_TEXT);
    return {};
}

} // namespace tervak::game
