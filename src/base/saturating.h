#pragma once

#include <cstdint>
#include <limits>
#include <ranges>

// Sizes and counts come from manifests, catalogues and servers: their sums stop
// at 2^64 - 1 instead of wrapping, so hostile input can never look small.
namespace tervak::base {

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return std::numeric_limits<std::uint64_t>::max();
    return sum;
}

constexpr std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// The saturating sum of `size_of(item)` over the items.
template<std::ranges::input_range Items, class SizeOf>
constexpr std::uint64_t saturating_sum(Items const& items, SizeOf size_of)
{
    std::uint64_t total = 0;
    for (auto const& item : items)
        total = saturating_add(total, size_of(item));
    return total;
}

} // namespace tervak::base
