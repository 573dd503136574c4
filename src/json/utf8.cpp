/*
 * Decides whether a byte string is well-formed UTF-8 by decoding it in one forward pass that stops
 * at the first bad sequence; empty input passes.
 */
#include "json/utf8.h"

#include <cstdint>

namespace tervak::json {

bool is_valid_utf8(std::string_view bytes)
{
    std::size_t i = 0;
    auto const size = bytes.size();
    while (i < size) {
        auto const lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t minimum = 0;
        char32_t code = 0;
        if ((lead & 0xe0) == 0xc0) {
            length = 2;
            minimum = 0x80;
            code = lead & 0x1f;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3;
            minimum = 0x800;
            code = lead & 0x0f;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4;
            minimum = 0x10000;
            code = lead & 0x07;
        } else {
            return false;
        }
        // Must come before the loop below, which reads up to length - 1 bytes past the lead with
        // no bound check of its own.
        if (size - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto const next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3f);
        }
        // Refuses overlong forms, values past the Unicode range and surrogates: C0 80 decodes to
        // 0, below the two-byte minimum 0x80, so it fails.
        if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

} // namespace tervak::json
