/*
 * Waits for a child with a time limit by polling try_wait, sleeping at most 5 ms between polls.
 */
#include "platform/process.h"

#include <algorithm>
#include <thread>

namespace tervak::platform {

Result<std::optional<ExitStatus>> ChildProcess::wait_at_most(std::chrono::nanoseconds limit)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto const ended = TRY(try_wait());
        auto const now = std::chrono::steady_clock::now();
        // Tested after the poll, so a zero limit still polls once.
        if (ended || now >= deadline)
            return ended;
        std::this_thread::sleep_for(
            std::min<std::chrono::nanoseconds>(deadline - now, std::chrono::milliseconds(5)));
    }
}

} // namespace tervak::platform
