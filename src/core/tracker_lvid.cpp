/*
 * Makes visitor ids by cutting a 64-character random id to its first 32 characters, and checks
 * that a given id has that length and only hexadecimal digits.
 */
#include "core/tracker_lvid.h"

#include "core/random_id.h"

#include <algorithm>

namespace tervak::core {

namespace {

constexpr std::size_t lvid_length = 32;

bool is_ascii_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

std::string new_tracker_lvid() { return generate_random_id().substr(0, lvid_length); }

bool is_valid_tracker_lvid(std::string_view lvid)
{
    return lvid.size() == lvid_length && std::ranges::all_of(lvid, is_ascii_hex_digit);
}

} // namespace tervak::core
