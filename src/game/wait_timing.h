#pragma once

#include <chrono>
#include <stop_token>

// The time sources of the file work: the monotonic clock it measures with and
// the sleep it waits with. Both are interfaces so that tests can run the
// waits in fake time; the system's are the defaults.
namespace tervak::game {

using MonotonicInstant = std::chrono::steady_clock::time_point;

class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual MonotonicInstant now() const = 0;
};

class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Puts the calling thread to sleep for about `duration`.
    virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

// The time from `from` to `to`, 0 when `to` is not later.
inline std::chrono::nanoseconds elapsed_between(MonotonicInstant from, MonotonicInstant to)
{
    return to > from ? std::chrono::duration_cast<std::chrono::nanoseconds>(to - from)
                     : std::chrono::nanoseconds::zero();
}

MonotonicClock const& system_monotonic_clock();
Sleeper& system_sleeper();

// The clock and the sleeper of one wait, both the system's unless a test
// brings its own. They must outlive the wait.
struct Timing {
    MonotonicClock const* clock = &system_monotonic_clock();
    Sleeper* sleeper = &system_sleeper();
    // Requested when the work that waits has been given up (a sibling file
    // of a parallel check failed): the wait ends at its next look, as a
    // cancel would end it. Without a stop state nothing is ever requested.
    std::stop_token abandon {};
};

} // namespace tervak::game
