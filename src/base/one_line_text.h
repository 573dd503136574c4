#pragma once

#include "base/result.h"
#include "base/utf8_validation.h"

#include <string>
#include <string_view>

namespace tervak::base {

// Text that is stored as one line of a text format (a desktop entry's key, a
// registry value): a line break or a NUL would end it early, and bytes that
// are not UTF-8 would read back as other text. Each caller names its refusals.
inline Result<void> check_one_line_text(
    std::string_view text, std::string_view line_break_refusal, std::string_view encoding_refusal)
{
    if (text.find_first_of(std::string_view("\n\r\0", 3)) != text.npos)
        return failure(std::string(line_break_refusal));
    if (!is_valid_utf8(text))
        return failure(std::string(encoding_refusal));
    return {};
}

} // namespace tervak::base
