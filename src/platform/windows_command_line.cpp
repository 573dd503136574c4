/*
 * Turns one argument into quoted text for a command line, and reads such a line back into
 * arguments. Each function is one pass over the bytes and shares no state with the other; an
 * argument quoted by the first comes back from the second unchanged, the empty one included.
 */
#include "platform/windows_command_line.h"

namespace tervak::platform {

std::string windows_quoted_argument(std::string_view argument)
{
    std::string quoted = "\"";
    // The run not yet written, as its length depends on the next byte: one backslash before a
    // quote becomes three, before a letter it stays one.
    std::size_t backslashes = 0;
    for (char const c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count double only when a quote follows them.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

std::vector<std::string> split_windows_command_line(std::string_view command_line)
{
    std::vector<std::string> arguments;
    std::string current;
    // Lets "" count as an empty argument, while a run of blanks adds none.
    bool in_argument = false;
    bool quoted = false;
    std::size_t index = 0;
    while (index < command_line.size()) {
        char const c = command_line[index];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (in_argument)
                arguments.push_back(std::move(current));
            current.clear();
            in_argument = false;
            ++index;
            continue;
        }
        in_argument = true;
        if (c == '\\') {
            std::size_t run = 0;
            while (index < command_line.size() && command_line[index] == '\\') {
                ++run;
                ++index;
            }
            bool const before_quote = index < command_line.size() && command_line[index] == '"';
            current.append(before_quote ? run / 2 : run, '\\');
            // An even run leaves the quote to the next turn of the loop.
            if (before_quote && run % 2 == 1) {
                current += '"';
                ++index;
            }
            continue;
        }
        if (c == '"') {
            if (quoted && index + 1 < command_line.size() && command_line[index + 1] == '"') {
                current += '"';
                index += 2;
                continue;
            }
            quoted = !quoted;
            ++index;
            continue;
        }
        current += c;
        ++index;
    }
    // An unclosed quote still yields the last argument.
    if (in_argument)
        arguments.push_back(std::move(current));
    return arguments;
}

} // namespace tervak::platform
