/*
 * Supplies the default clock and sleeper, one shared instance of each for the whole process.
 */
#include "game/wait_timing.h"

#include <thread>

namespace tervak::game {

namespace {

class SteadyClock final : public MonotonicClock {
public:
    MonotonicInstant now() const override { return std::chrono::steady_clock::now(); }
};

class ThreadSleeper final : public Sleeper {
public:
    void sleep_for(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }
};

} // namespace

MonotonicClock const& system_monotonic_clock()
{
    // Built on the first call, which C++ makes thread-safe, and kept until exit, so a Timing may
    // hold its address.
    static SteadyClock const clock;
    return clock;
}

Sleeper& system_sleeper()
{
    static ThreadSleeper sleeper;
    return sleeper;
}

} // namespace tervak::game
