#pragma once

#include <string>
#include <string_view>

namespace tervak::self_management {

// The text in double quotes as the updater's error line shows it: a backslash
// as \\, a double quote as \", tab, carriage return, line feed and NUL as \t,
// \r, \n and \0, any other character that does not print (controls, format
// characters, line and paragraph separators) as \u{<lower-case hex>}; every
// other character, Cyrillic and the single quote included, as it is. Bytes
// that are not UTF-8 show as \u{fffd}.
std::string quoted_literal(std::string_view text);

} // namespace tervak::self_management
