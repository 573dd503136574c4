#pragma once

#include "base/result.h"
#include "game/wait_timing.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

// The player's download speed limit, held for all downloads of the process
// together: every received block reserves its share of time on one timeline,
// the pacing slot, and its download waits until that reservation ends before
// it writes the block.
namespace tervak::game {

// Bytes per second; 0 means unlimited. Written by apply_download_speed_limit.
inline std::atomic<std::uint64_t> DOWNLOAD_SPEED_LIMIT { 0 };

// The end of the time already reserved by received blocks. The lock is held
// only for the read-modify-write of the slot, never across a wait.
class DownloadPacingSlot {
public:
    void reset(MonotonicInstant now);
    // Reserves `share` from the later of the slot and `now` (idle time earns
    // no credit) and answers how long the caller waits from `now`.
    std::chrono::nanoseconds reserve(MonotonicInstant now, std::chrono::nanoseconds share);

private:
    std::mutex m_mutex;
    std::optional<MonotonicInstant> m_reserved_until; // none until first used
};

inline DownloadPacingSlot DOWNLOAD_PACING_SLOT;

// The limit in bytes per second for a setting in kilobytes per second: 0
// (unlimited) when there is no setting or it is 1048576, the settings'
// largest value; otherwise ×1024, saturating.
std::uint64_t download_speed_limit_bytes(std::optional<std::uint64_t> limit_kbps);

// Stores the limit of the setting (none: unlimited) and resets the slot to
// now, so reservations made under the old limit are forgotten; a wait that
// is already running keeps its length. Never fails.
void apply_download_speed_limit(
    std::optional<std::uint64_t> limit_kbps, MonotonicClock const& clock = system_monotonic_clock());

// Waits as the limit demands before a block of `size` bytes is written; an
// empty block, or no limit, returns at once. Fails with
// DOWNLOAD_CANCELLED_TEXT when the wait is cancelled.
Result<void> pace_block(std::uint64_t size, Timing timing = {});

} // namespace tervak::game
