#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The two debug-QA logs of the data folder, for testers: "debqa-network.log"
// (one line per manifest fetch) and "debqa-sensitive.log" (one block per
// sign-in, analytics or launch event). Outside debug-QA mode nothing is written
// and neither file is touched. Callers put no secret in what they pass: tokens
// and authorization values appear only masked.
namespace tervak::core {

inline constexpr std::string_view debqa_network_log_name = "debqa-network.log";
inline constexpr std::string_view debqa_sensitive_log_name = "debqa-sensitive.log";

// True only when the data folder's state.json can be read and parsed and its
// `debqa` is true. Read anew at every call; nothing is migrated, saved or
// reported.
bool is_debqa_enabled();

// Appends one line to the network log; never fails, the entry is lost instead.
// `status` is none when the request got no response.
void log_debqa_network(std::string_view method, std::string_view address, std::optional<int> status,
    std::chrono::nanoseconds elapsed, std::string_view detail);

// Appends one block to the diagnostics log; never fails.
void log_debqa_sensitive(std::string_view text);

// The pieces of both writers, apart from the clock and the file.

// Whole seconds since 1970-01-01 UTC; 0 for a time before that.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point time);

// The address as the network log shows it: cut at its first "?", and without
// the user name and password of its authority.
std::string address_for_log(std::string_view address);

// "<time> <method> <address> <elapsed>ms status=<code|error> <detail>" and a
// line feed, the outcome trimmed so an empty detail leaves no trailing space.
// Every address in the detail (an error text quotes the one requested) is
// written as address_for_log writes the address itself, so that no part of
// the line carries a query or credentials.
std::string debqa_network_line(std::uint64_t time, std::string_view method, std::string_view address,
    std::optional<int> status, std::chrono::nanoseconds elapsed, std::string_view detail);

// A line feed, "===== <time> =====", a line feed, the text, a line feed.
std::string debqa_sensitive_block(std::uint64_t time, std::string_view text);

} // namespace tervak::core
