#include "core/text_trim.h"

#include <cstdint>

namespace tervak::core {

namespace {

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f
        || c == 0x3000;
}

// Length in bytes of the UTF-8 sequence starting with `lead`, 0 for a byte that
// cannot start one. Invalid sequences are never white space, so a loose
// decoder is enough here.
std::size_t sequence_length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xe0) == 0xc0)
        return 2;
    if ((lead & 0xf0) == 0xe0)
        return 3;
    if ((lead & 0xf8) == 0xf0)
        return 4;
    return 0;
}

char32_t decode(std::string_view bytes)
{
    auto const lead = static_cast<unsigned char>(bytes[0]);
    if (bytes.size() == 1)
        return lead;
    char32_t c = lead & (0x7f >> bytes.size());
    for (std::size_t i = 1; i < bytes.size(); ++i)
        c = (c << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3f);
    return c;
}

// Length of the white-space character starting at `at`, or 0.
std::size_t white_space_at(std::string_view text, std::size_t at)
{
    auto const length = sequence_length(static_cast<unsigned char>(text[at]));
    if (length == 0 || at + length > text.size())
        return 0;
    return is_white_space(decode(text.substr(at, length))) ? length : 0;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

} // namespace

std::string_view trim_whitespace(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        auto const length = white_space_at(text, start);
        if (length == 0)
            break;
        start += length;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t lead = end - 1;
        while (lead > start && is_continuation(text[lead]))
            --lead;
        auto const length = white_space_at(text, lead);
        if (length == 0 || lead + length != end)
            break;
        end = lead;
    }
    return text.substr(start, end - start);
}

bool is_blank(std::string_view text) { return trim_whitespace(text).empty(); }

} // namespace tervak::core
