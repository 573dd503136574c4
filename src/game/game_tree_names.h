#pragma once

#include <string>
#include <string_view>

namespace tervak::game {

// A game version made safe as a folder name: ASCII letters, digits, "-" and
// "." stay, every other character (each non-ASCII character as a whole)
// becomes one "-". As many characters as the version, all ASCII.
std::string sanitize_version_name(std::string_view version);

} // namespace tervak::game
