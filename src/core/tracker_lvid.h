#pragma once

#include <string>
#include <string_view>

namespace tervak::core {

// A new analytics visitor id: 32 lowercase hexadecimal digits, the first half
// of a random id.
std::string new_tracker_lvid();

// Exactly 32 ASCII hexadecimal digits, either case.
bool is_valid_tracker_lvid(std::string_view lvid);

} // namespace tervak::core
