/*
 * Checks text for UTF-8 one character at a time and stops at the first fault. The lead byte fixes
 * the width, then each following byte is tested against the range allowed at its place. The lossy
 * conversion runs the same check again on what remains after each fault, so both agree on what is
 * invalid.
 */
#include "base/utf8_validation.h"

#include <cstdint>

namespace tervak::base {

namespace {

bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The second byte of a three- or four-byte character has a narrower range for
// some lead bytes: that is what rules out overlong forms, surrogates and
// values beyond U+10FFFF.
bool second_byte_fits(std::uint8_t lead, std::uint8_t second)
{
    switch (lead) {
    case 0xE0:
        return second >= 0xA0 && second <= 0xBF;
    case 0xED:
        return second >= 0x80 && second <= 0x9F;
    case 0xF0:
        return second >= 0x90 && second <= 0xBF;
    case 0xF4:
        return second >= 0x80 && second <= 0x8F;
    default:
        return is_continuation(second);
    }
}

// Zero marks a byte that cannot start a character: a continuation byte, 0xC0 or 0xC1 (they could
// only begin overlong forms), or 0xF5 and above.
std::size_t sequence_width(std::uint8_t lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

} // namespace

std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes)
{
    auto const byte_at = [&](std::size_t index) { return static_cast<std::uint8_t>(bytes[index]); };
    std::size_t index = 0;
    while (index < bytes.size()) {
        std::size_t const start = index;
        std::uint8_t const lead = byte_at(index);
        std::size_t const width = sequence_width(lead);
        if (width == 0)
            return Utf8Fault { start, 1 };
        for (std::size_t offset = 1; offset < width; ++offset) {
            if (start + offset >= bytes.size())
                return Utf8Fault { start, std::nullopt };
            std::uint8_t const next = byte_at(start + offset);
            bool const fits = offset == 1 ? second_byte_fits(lead, next) : is_continuation(next);
            // The offending part ends before the byte that does not fit, which may start a
            // character itself: E2 82 41 gives length 2 and leaves 41 to be read.
            if (!fits)
                return Utf8Fault { start, offset };
        }
        index = start + width;
    }
    return std::nullopt;
}

std::string describe_utf8_fault(Utf8Fault const& fault)
{
    if (fault.invalid_length)
        return "invalid utf-8 sequence of " + std::to_string(*fault.invalid_length) + " bytes from index "
            + std::to_string(fault.valid_up_to);
    return "incomplete utf-8 byte sequence from index " + std::to_string(fault.valid_up_to);
}

std::string to_utf8_lossy(std::string_view bytes)
{
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    while (auto fault = find_utf8_fault(bytes)) {
        text.append(bytes.substr(0, fault->valid_up_to));
        text.append(replacement);
        // At least one byte goes each time, so the loop ends; an incomplete character at the end
        // takes all that is left.
        bytes.remove_prefix(
            fault->invalid_length ? fault->valid_up_to + *fault->invalid_length : bytes.size());
    }
    text.append(bytes);
    return text;
}

} // namespace tervak::base
