#include "game/transfer_speed.h"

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
    if (!(v > 0))
        return 0;
    double const rounded = std::round(v);
    if (rounded >= two_to_the_64)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(rounded);
}

TransferSpeed::TransferSpeed(MonotonicInstant start)
    : samples_ { Sample { start, 0 } }
    , last_smoothing_(start)
{
}

SpeedReading TransferSpeed::update(MonotonicInstant now, std::uint64_t transferred, std::uint64_t remaining)
{
    auto const newest = samples_.empty() ? now : samples_.back().at;
    if (elapsed_between(newest, now) > gap_that_restarts) {
        restart(now, transferred);
        return {};
    }
    record_sample(now, transferred);
    if (auto const raw = raw_speed(now, transferred)) {
        smooth(now, *raw);
        return { round_to_count(*smoothed_), remaining_time_to_show(remaining) };
    }
    SpeedReading reading;
    if (smoothed_)
        reading.bytes_per_second = round_to_count(*smoothed_);
    reading.remaining_seconds = shown_eta_;
    return reading;
}

void TransferSpeed::restart(MonotonicInstant now, std::uint64_t transferred)
{
    samples_.clear();
    samples_.push_back({ now, transferred });
    smoothed_.reset();
    shown_eta_.reset();
    eta_rise_pending_ = false;
    last_smoothing_ = now;
}

void TransferSpeed::record_sample(MonotonicInstant now, std::uint64_t transferred)
{
    if (samples_.empty() || elapsed_between(samples_.back().at, now) >= sample_spacing)
        samples_.push_back({ now, transferred });
    while (!samples_.empty() && elapsed_between(samples_.front().at, now) > window)
        samples_.pop_front();
}

std::optional<double> TransferSpeed::raw_speed(MonotonicInstant now, std::uint64_t transferred) const
{
    if (samples_.empty())
        return std::nullopt;
    auto const& oldest = samples_.front();
    auto const span = elapsed_between(oldest.at, now);
    if (span < shortest_measured_span || elapsed_between(last_smoothing_, now) < measurement_interval)
        return std::nullopt;
    auto const bytes = transferred > oldest.transferred ? transferred - oldest.transferred : 0;
    double const raw = static_cast<double>(bytes) / seconds_of(span);
    if (!(raw > 0))
        return std::nullopt;
    return raw;
}

void TransferSpeed::smooth(MonotonicInstant now, double raw)
{
    if (smoothed_) {
        double const dt = seconds_of(elapsed_between(last_smoothing_, now));
        double const weight_of_new = 1.0 - std::exp2(-dt / smoothing_half_life_seconds);
        smoothed_ = *smoothed_ + (raw - *smoothed_) * weight_of_new;
    } else {
        smoothed_ = raw;
    }
    last_smoothing_ = now;
}

std::uint64_t TransferSpeed::remaining_time_to_show(std::uint64_t remaining)
{
    auto const eta = ceiling_to_count(static_cast<double>(remaining) / *smoothed_);
    auto shown = eta;
    if (shown_eta_ && eta > *shown_eta_ && !eta_rise_pending_) {
        eta_rise_pending_ = true;
        shown = *shown_eta_;
    } else {
        eta_rise_pending_ = false;
    }
    shown_eta_ = shown;
    return shown;
}

} // namespace tervak::game
