#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tervak::net {

// The encode sets of the WHATWG URL Standard that special URLs use.
enum class PercentEncodeSet { fragment, special_query, path, userinfo };

// Appends `input` to `output`, each byte of the set written as "%XX"
// (upper-case hexadecimal); bytes outside ASCII are always encoded.
void append_percent_encoded(std::string& output, std::string_view input, PercentEncodeSet set);

// The value of one hexadecimal digit of either case, or none.
std::optional<unsigned> hex_digit_value(char c);

// Replaces each "%XX" of two hexadecimal digits by its byte; a "%" without
// them stays as it is.
std::string percent_decode(std::string_view input);

} // namespace tervak::net
