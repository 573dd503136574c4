/*
 * Compares two version texts by the numbers in them, from left to right; whatever stands between
 * the numbers is ignored.
 */
#include "core/version_compare.h"

#include "base/ascii_characters.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace tervak::core {

namespace {

using base::is_ascii_digit;

std::vector<std::uint64_t> version_components(std::string_view text)
{
    std::vector<std::uint64_t> components;
    std::size_t i = 0;
    while (i < text.size()) {
        // Any other character only ends a run, so "v1.10-rc2" gives 1, 10, 2.
        if (!is_ascii_digit(text[i])) {
            ++i;
            continue;
        }
        std::size_t const start = i;
        while (i < text.size() && is_ascii_digit(text[i]))
            ++i;
        std::uint64_t value = 0;
        auto const [end, error] = std::from_chars(text.data() + start, text.data() + i, value);
        components.push_back(error == std::errc() ? value : 0);
    }
    return components;
}

} // namespace

bool compare_versions(std::string_view current, std::string_view candidate)
{
    auto const current_parts = version_components(current);
    auto const candidate_parts = version_components(candidate);
    auto const length = std::max(current_parts.size(), candidate_parts.size());
    for (std::size_t i = 0; i < length; ++i) {
        // The shorter list is padded with zeros, so "1.2" and "1.2.0" are equal and the answer is
        // false.
        auto const a = i < current_parts.size() ? current_parts[i] : 0;
        auto const b = i < candidate_parts.size() ? candidate_parts[i] : 0;
        // The first difference decides, by number and not by text: from "1.9" to "1.10", 10 > 9
        // gives true.
        if (a != b)
            return b > a;
    }
    return false;
}

} // namespace tervak::core
