#pragma once

#include <algorithm>
#include <cstdint>

namespace tervak::base {

// `done` as a percentage of `total`, never above `cap`; an empty total counts
// as one byte so nothing divides by zero.
constexpr double percent_of(std::uint64_t done, std::uint64_t total, double cap = 100.0)
{
    auto const whole = static_cast<double>(std::max<std::uint64_t>(total, 1));
    return std::min(100.0 * static_cast<double>(done) / whole, cap);
}

} // namespace tervak::base
