/*
 * Turns a growing byte counter into a steady speed and remaining time. Each update first checks
 * for a long gap, then records a sample, then measures from the oldest sample in the window to
 * now. A measurement moves the smoothed speed, from which the remaining time follows; without one,
 * the last values are answered again. The deque and m_last_smoothing hold the timing state that
 * next_change reads to predict when an update can matter.
 */
#include "game/transfer_speed.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tervak::game {

namespace {

using std::chrono::nanoseconds;
using namespace std::chrono_literals;

constexpr auto sample_spacing = 250ms;
constexpr auto window = 10s;
constexpr auto gap_that_restarts = 2s;
constexpr auto shortest_measured_span = 2s;
constexpr auto measurement_interval = 1s;
constexpr double smoothing_half_life_seconds = 6.0;

double seconds_of(nanoseconds span) { return std::chrono::duration<double>(span).count(); }

std::uint64_t ceiling_to_count(double v) { return round_to_count(std::ceil(v)); }

} // namespace

std::uint64_t round_to_count(double v)
{
    constexpr double two_to_the_64 = 18446744073709551616.0;
    // Written as a negation so that NaN, which fails every comparison, also ends here.
    if (!(v > 0))
        return 0;
    double const rounded = std::round(v);
    // Converting a double of 2^64 or more to the integer type is undefined, so the limit is tested
    // before the cast.
    if (rounded >= two_to_the_64)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(rounded);
}

TransferSpeed::TransferSpeed(MonotonicInstant start)
    : m_samples { Sample { start, 0 } }
    , m_last_smoothing(start)
{
}

SpeedReading TransferSpeed::update(MonotonicInstant now, std::uint64_t transferred, std::uint64_t remaining)
{
    auto const newest = m_samples.empty() ? now : m_samples.back().at;
    // The gap counts from the newest sample, which may be up to 250 ms older than the last call.
    if (elapsed_between(newest, now) > gap_that_restarts) {
        restart(now, transferred);
        return {};
    }
    record_sample(now, transferred);
    if (auto const raw = raw_speed(now, transferred)) {
        smooth(now, *raw);
        return { round_to_count(*m_smoothed), remaining_time_to_show(remaining) };
    }
    SpeedReading reading;
    if (m_smoothed)
        reading.bytes_per_second = round_to_count(*m_smoothed);
    reading.remaining_seconds = m_shown_eta;
    return reading;
}

MonotonicInstant TransferSpeed::next_change() const
{
    if (m_samples.empty())
        return m_last_smoothing;
    // Both conditions of raw_speed must hold, hence the later of the two. After a start at 0 s
    // that is 2 s, but the first sample, due at 0.25 s, comes earlier and is the answer.
    auto const measurement_due
        = std::max(m_last_smoothing + measurement_interval, m_samples.front().at + shortest_measured_span);
    return std::min(m_samples.back().at + sample_spacing, measurement_due);
}

void TransferSpeed::restart(MonotonicInstant now, std::uint64_t transferred)
{
    m_samples.clear();
    m_samples.push_back({ now, transferred });
    m_smoothed.reset();
    m_shown_eta.reset();
    m_eta_rise_pending = false;
    m_last_smoothing = now;
}

void TransferSpeed::record_sample(MonotonicInstant now, std::uint64_t transferred)
{
    if (m_samples.empty() || elapsed_between(m_samples.back().at, now) >= sample_spacing)
        m_samples.push_back({ now, transferred });
    while (!m_samples.empty() && elapsed_between(m_samples.front().at, now) > window)
        m_samples.pop_front();
}

std::optional<double> TransferSpeed::raw_speed(MonotonicInstant now, std::uint64_t transferred) const
{
    if (m_samples.empty())
        return std::nullopt;
    auto const& oldest = m_samples.front();
    auto const span = elapsed_between(oldest.at, now);
    if (span < shortest_measured_span || elapsed_between(m_last_smoothing, now) < measurement_interval)
        return std::nullopt;
    // A counter that went back counts as no progress; the unsigned subtraction would wrap to a
    // huge number.
    auto const bytes = transferred > oldest.transferred ? transferred - oldest.transferred : 0;
    double const raw = static_cast<double>(bytes) / seconds_of(span);
    // No progress gives no measurement, which keeps m_smoothed above zero for the division in
    // remaining_time_to_show.
    if (!(raw > 0))
        return std::nullopt;
    return raw;
}

void TransferSpeed::smooth(MonotonicInstant now, double raw)
{
    if (m_smoothed) {
        double const dt = seconds_of(elapsed_between(m_last_smoothing, now));
        // The weight follows the time passed, so irregular updates decay alike: after 6 s it is
        // 0.5, taking 100 to 150 for a raw 200; after 1 s it is about 0.11.
        double const weight_of_new = 1.0 - std::exp2(-dt / smoothing_half_life_seconds);
        m_smoothed = *m_smoothed + (raw - *m_smoothed) * weight_of_new;
    } else {
        m_smoothed = raw;
    }
    m_last_smoothing = now;
}

std::uint64_t TransferSpeed::remaining_time_to_show(std::uint64_t remaining)
{
    // Rounded up, so 0 appears only when nothing remains: 1500 bytes at 1000 per second show 2.
    auto const eta = ceiling_to_count(static_cast<double>(remaining) / *m_smoothed);
    auto shown = eta;
    // With 40 shown, measurements of 45 and then 47 show 40 and then 47. A value that does not
    // rise in between clears the pending flag, and the next rise is held back again.
    if (m_shown_eta && eta > *m_shown_eta && !m_eta_rise_pending) {
        m_eta_rise_pending = true;
        shown = *m_shown_eta;
    } else {
        m_eta_rise_pending = false;
    }
    m_shown_eta = shown;
    return shown;
}

} // namespace tervak::game
