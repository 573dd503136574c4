#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tervak::test {

// Polls until `done` holds; false once `limit` has passed. For what another
// thread or process brings about, in place of a sleep that guesses how long
// it takes. The default is for what only must not hang: long enough for a
// sanitized window start on a loaded machine, and a fault shows all the same.
inline bool wait_until(
    std::function<bool()> const& done, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace tervak::test
