#pragma once

#include <string_view>

namespace tervak::core {

// Strips leading and trailing characters of the Unicode White_Space property
// from UTF-8 text.
std::string_view trim_whitespace(std::string_view text);

// True when the text holds nothing but Unicode White_Space.
bool is_blank(std::string_view text);

} // namespace tervak::core
