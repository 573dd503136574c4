#pragma once

#include <chrono>
#include <string>
#include <string_view>

// What the account writes for people reading logs: the mask that stands for a
// secret, elapsed times, and the lines of standard error.
namespace tervak::account {

// Stands for a token or an authorization value; carries nothing of it.
inline constexpr std::string_view secret_mask = "***";

// "<whole milliseconds since start> ms".
std::string elapsed_text(std::chrono::steady_clock::time_point start);

// Writes the text and a line break to standard error in one write.
void write_standard_error_line(std::string_view text);

} // namespace tervak::account
