#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tervak::base {

// Where a byte sequence stops being UTF-8. `invalid_length` is the length of the
// offending sequence (1 to 3 bytes), or none when the input ends in the middle
// of a character.
struct Utf8Fault {
    std::size_t valid_up_to = 0;
    std::optional<std::size_t> invalid_length;
};

// The first fault of `bytes`, or none when they are valid UTF-8 (surrogates and
// values beyond U+10FFFF are faults; overlong forms too).
std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes);

inline bool is_valid_utf8(std::string_view bytes) { return !find_utf8_fault(bytes).has_value(); }

// "invalid utf-8 sequence of N bytes from index I" or
// "incomplete utf-8 byte sequence from index I".
std::string describe_utf8_fault(Utf8Fault const& fault);

// `bytes` with every invalid sequence replaced by U+FFFD, one for each maximal
// invalid part (an incomplete character at the end counts as one).
std::string to_utf8_lossy(std::string_view bytes);

} // namespace tervak::base
