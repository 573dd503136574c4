#include "game/byte_size_text.h"

#include <array>
#include <charconv>
#include <string_view>

namespace tervak::game {

std::string format_byte_size(std::uint64_t bytes)
{
    constexpr std::uint64_t mebibyte = 1'048'576;
    constexpr std::uint64_t gibibyte = 1'073'741'824;
    if (bytes < gibibyte)
        return std::to_string(bytes / mebibyte + (bytes % mebibyte != 0 ? 1 : 0)) + " МБ";

    // std::to_chars rounds the double's exact value, so a tie (1.25) goes to
    // the even digit as the texts expect.
    double const gibibytes = static_cast<double>(bytes) / static_cast<double>(gibibyte);
    std::array<char, 32> digits {};
    auto const written
        = std::to_chars(digits.data(), digits.data() + digits.size(), gibibytes, std::chars_format::fixed, 1);
    std::string text(digits.data(), written.ptr);
    if (auto const point = text.find('.'); point != std::string::npos)
        text[point] = ',';
    return text + " ГБ";
}

} // namespace tervak::game
