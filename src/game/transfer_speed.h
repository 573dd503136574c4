#pragma once

#include "game/wait_timing.h"

#include <cstdint>
#include <deque>
#include <optional>

namespace tervak::game {

// What one download event shows of the speed; none is left out of the event.
struct SpeedReading {
    std::optional<std::uint64_t> bytes_per_second;
    std::optional<std::uint64_t> remaining_seconds;
};

// The download speed of one operation: samples of the transferred-byte
// counter at least 250 ms apart over the last 10 s, a new measurement at most
// once a second once the window spans 2 s, smoothed with a half-life of 6 s,
// and the remaining time derived from it. A first rise of the remaining time
// is held back for one measurement, so one slow second does not make the
// estimate jump. A gap of over 2 s between reports starts everything again.
//
// Not thread-safe: the progress tracker keeps it under its lock.
class TransferSpeed {
public:
    explicit TransferSpeed(MonotonicInstant start);

    // Records `transferred` (all bytes received so far) at `now` and answers
    // what the event shows, `remaining` being the bytes still to do.
    SpeedReading update(MonotonicInstant now, std::uint64_t transferred, std::uint64_t remaining);

    // The first instant at which `update` may change anything (take a
    // sample, measure anew or start again after a gap): before it, an update
    // only answers the reading it answered last.
    MonotonicInstant next_change() const;

private:
    struct Sample {
        MonotonicInstant at;
        std::uint64_t transferred = 0;
    };

    void restart(MonotonicInstant now, std::uint64_t transferred);
    void record_sample(MonotonicInstant now, std::uint64_t transferred);
    std::optional<double> raw_speed(MonotonicInstant now, std::uint64_t transferred) const;
    void smooth(MonotonicInstant now, double raw);
    std::uint64_t remaining_time_to_show(std::uint64_t remaining);

    std::deque<Sample> m_samples; // oldest first
    std::optional<double> m_smoothed;
    std::optional<std::uint64_t> m_shown_eta;
    bool m_eta_rise_pending = false;
    MonotonicInstant m_last_smoothing;
};

// `v` rounded half away from zero, as an unsigned count: 0 below 0 (and for
// NaN), the largest value at or above 2^64.
std::uint64_t round_to_count(double v);

} // namespace tervak::game
