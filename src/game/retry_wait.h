#pragma once

#include "base/result.h"
#include "core/event_emitter.h"
#include "game/progress_tracker.h"
#include "game/wait_timing.h"

#include <chrono>
#include <cstdint>
#include <string_view>

namespace tervak::game {

// 2^min(attempt − 1, 4) seconds: 1, 2, 4, 8, 16 for attempts 1 to 5, 16 above,
// 1 for attempt 0.
std::chrono::seconds retry_backoff(std::uint8_t attempt);

// Tells the page "Повторная попытка загрузки файла <index>/<count>: <path>"
// (with the tracker's percent and byte counts, or progress 0 without a
// tracker) and sleeps the attempt's back-off, raced against a cancel. Fails
// with DOWNLOAD_CANCELLED_TEXT, or with the emit failure (then without
// sleeping). Without a tracker the event goes to `emitter`, with one to the
// tracker's emitter.
Result<void> wait_before_retry(core::EventEmitter& emitter, ProgressTracker const* tracker,
    std::string_view path, std::uint64_t index, std::uint64_t count, std::uint8_t attempt,
    Timing timing = {});

} // namespace tervak::game
