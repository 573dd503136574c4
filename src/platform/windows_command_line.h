#pragma once

#include <string>
#include <string_view>
#include <vector>

// Windows command lines kept as text in the registry (an autostart value, an
// uninstall string, a protocol's open command): built from arguments and read
// back into them, by the rules Windows programs use to split their command line.
namespace tervak::platform {

// `argument` in double quotes, so that blanks stay inside it: an inner double
// quote becomes \" and the backslashes right before a double quote (or before
// the closing one) are doubled. Every other byte stays as it is.
std::string windows_quoted_argument(std::string_view argument);

// Splits a command line into its arguments: blanks and tabs separate them
// outside double quotes; 2n backslashes before a double quote give n
// backslashes and the quote opens or closes; 2n+1 give n and a literal quote;
// other backslashes are literal; "" inside quotes is a literal quote. The
// program name is read by the same rules (Windows reads it more simply, and
// the two agree for every path without a double quote, which no Windows path
// holds).
std::vector<std::string> split_windows_command_line(std::string_view command_line);

} // namespace tervak::platform
