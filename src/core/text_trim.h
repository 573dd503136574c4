#pragma once

#include <string_view>

namespace tervak::core {

// Strips leading and trailing Unicode White_Space (the set Rust's str::trim and
// .NET's string.Trim agree on) from UTF-8 text.
std::string_view trim_whitespace(std::string_view text);

// True when the text holds nothing but Unicode White_Space.
bool is_blank(std::string_view text);

} // namespace tervak::core
