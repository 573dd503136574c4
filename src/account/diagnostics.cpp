/*
 * Formats elapsed time from the monotonic clock, which changes of the system time do not disturb,
 * and writes flushed lines to standard error.
 */
#include "account/diagnostics.h"

#include <cstdio>

namespace tervak::account {

std::string elapsed_text(std::chrono::steady_clock::time_point start)
{
    auto const elapsed = std::chrono::steady_clock::now() - start;
    // The cast truncates, so 1999 microseconds read "1 ms".
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) + " ms";
}

void write_standard_error_line(std::string_view text)
{
    std::string line(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace tervak::account
