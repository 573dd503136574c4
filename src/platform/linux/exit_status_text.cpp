/*
 * Turns the way a process ended into one line of text, the exit code coming before the signal,
 * with a fixed text when neither is set.
 */
#include "platform/exit_status_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string.h>

namespace tervak::platform {

namespace {

std::string exit_code_text(int code)
{
    auto const bits = static_cast<std::uint32_t>(code);
    // With the top bit set the code prints as eight hex digits: -1073741819 gives 0xc0000005,
    // while 3 stays decimal.
    if ((bits & 0x8000'0000U) == 0)
        return "exit code: " + std::to_string(code);
    char digits[9] {};
    std::snprintf(digits, sizeof digits, "%08x", bits);
    return std::string("exit code: 0x") + digits;
}

std::string signal_text(int signal)
{
    char const* abbreviation = ::sigabbrev_np(signal);
    // Null means the number has no name; 9 gives "signal: 9 (SIGKILL)".
    if (abbreviation == nullptr)
        return "signal: " + std::to_string(signal);
    return "signal: " + std::to_string(signal) + " (SIG" + abbreviation + ")";
}

} // namespace

std::string exit_status_text(ExitStatus const& status)
{
    if (status.code)
        return exit_code_text(*status.code);
    if (status.signal)
        return signal_text(*status.signal);
    return "exit code: unknown";
}

} // namespace tervak::platform
