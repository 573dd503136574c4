#pragma once

#include <algorithm>
#include <string>
#include <string_view>

// Digests, file names, schemes and hosts are compared without regard to the
// case of ASCII letters only; every other byte, UTF-8 included, stays as it is.
namespace tervak::base {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

inline std::string to_ascii_lower(std::string_view text)
{
    std::string lowered(text);
    std::ranges::transform(lowered, lowered.begin(), ascii_lower);
    return lowered;
}

} // namespace tervak::base
