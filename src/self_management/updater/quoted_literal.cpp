/*
 * Turns bytes into quoted, escaped text in one pass. quoted_literal has decode read one sequence
 * at a time, drops it from the view and writes it as a short escape, as its original bytes or,
 * when prints refuses it, through append_escaped. Each round consumes at least one byte, so the
 * loop also ends on malformed input.
 */
#include "self_management/updater/quoted_literal.h"

#include <cstdint>
#include <optional>

namespace tervak::self_management {

namespace {

struct Decoded {
    char32_t code_point;
    std::size_t length;
};

// One UTF-8 sequence at the start of `text`, or none when it is not one.
std::optional<Decoded> decode(std::string_view text)
{
    // The text must not be empty, which quoted_literal's loop ensures. The cast keeps bytes from
    // 0x80 up positive where char is signed.
    auto const byte = [&](std::size_t index) { return static_cast<std::uint8_t>(text[index]); };
    std::uint8_t const lead = byte(0);
    std::size_t length = 0;
    char32_t code_point = 0;
    if (lead < 0x80)
        return Decoded { lead, 1 };
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code_point = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code_point = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code_point = lead & 0x07u;
    } else {
        return std::nullopt;
    }
    if (text.size() < length)
        return std::nullopt;
    for (std::size_t index = 1; index < length; ++index) {
        if ((byte(index) & 0xC0) != 0x80)
            return std::nullopt;
        // Each following byte adds six bits: C3 A9 starts with 3, and (3 << 6) | 0x29 gives 0xE9.
        code_point = (code_point << 6) | (byte(index) & 0x3Fu);
    }
    // Indexed by length: the smallest value that needs that many bytes. C0 80 decodes to 0, below
    // 0x80, and is refused.
    static constexpr char32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (code_point < smallest[length] || code_point > 0x10FFFF
        || (code_point >= 0xD800 && code_point <= 0xDFFF))
        return std::nullopt;
    return Decoded { code_point, length };
}

bool prints(char32_t code_point)
{
    if (code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F))
        return false;
    switch (code_point) {
    case 0x00AD:
    case 0x061C:
    case 0x180E:
    case 0x2028:
    case 0x2029:
    case 0xFEFF:
        return false;
    default:
        break;
    }
    bool const format = (code_point >= 0x200B && code_point <= 0x200F)
        || (code_point >= 0x202A && code_point <= 0x202E) || (code_point >= 0x2060 && code_point <= 0x206F)
        || (code_point >= 0xFFF9 && code_point <= 0xFFFB);
    // The mask matches the last two code points of each plane, such as 0xFFFE and 0x1FFFF.
    bool const unassigned = (code_point >= 0xE000 && code_point <= 0xF8FF) || code_point >= 0xF0000
        || (code_point & 0xFFFE) == 0xFFFE;
    return !format && !unassigned;
}

void append_escaped(std::string& out, char32_t code_point)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    // Digits come lowest first and go in at the front: 0x1B inserts "b", then "1". Testing at the
    // end gives zero one digit.
    do {
        hex.insert(hex.begin(), digits[code_point & 0xF]);
        code_point >>= 4;
    } while (code_point != 0);
    out += "\\u{" + hex + "}";
}

} // namespace

std::string quoted_literal(std::string_view text)
{
    std::string out = "\"";
    while (!text.empty()) {
        auto const decoded = decode(text);
        if (!decoded) {
            append_escaped(out, 0xFFFD);
            text.remove_prefix(1);
            continue;
        }
        auto const sequence = text.substr(0, decoded->length);
        text.remove_prefix(decoded->length);
        switch (decoded->code_point) {
        case U'\\':
            out += "\\\\";
            continue;
        case U'"':
            out += "\\\"";
            continue;
        case U'\t':
            out += "\\t";
            continue;
        case U'\r':
            out += "\\r";
            continue;
        case U'\n':
            out += "\\n";
            continue;
        case U'\0':
            out += "\\0";
            continue;
        default:
            break;
        }
        if (prints(decoded->code_point))
            out += sequence;
        else
            append_escaped(out, decoded->code_point);
    }
    return out + "\"";
}

} // namespace tervak::self_management
