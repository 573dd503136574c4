/*
 * Announces a repeated download attempt, then sleeps for a delay that doubles with the attempt
 * number up to a cap; the announcement comes first so that the page shows the retry during the
 * wait.
 */
#include "game/retry_wait.h"

#include "game/cancellation_races.h"
#include "game/download_flags.h"

#include <algorithm>

namespace tervak::game {

std::chrono::seconds retry_backoff(std::uint8_t attempt)
{
    // Clamping to 1 before subtracting keeps the shift count from going negative for attempt 0;
    // attempt 7 gives min(6, 4) = 4, so 1 << 4 = 16 seconds.
    int const exponent = std::min(std::max(int { attempt }, 1) - 1, 4);
    return std::chrono::seconds { 1 << exponent };
}

Result<void> wait_before_retry(core::EventEmitter& emitter, ProgressTracker const* tracker,
    std::string_view path, std::uint64_t index, std::uint64_t count, std::uint8_t attempt, Timing timing)
{
    auto message = "Повторная попытка загрузки файла " + std::to_string(index) + "/" + std::to_string(count)
        + ": " + std::string(path);
    if (tracker)
        TRY(report_current_progress(*tracker, "downloading", std::move(message)));
    else
        TRY(emit_plain_progress(emitter, "downloading", 0, std::move(message)));
    if (race_sleep_with_cancel(retry_backoff(attempt), timing) == SleepOutcome::cancelled)
        return failure(DOWNLOAD_CANCELLED_TEXT);
    return {};
}

} // namespace tervak::game
