#pragma once

#include "base/result.h"

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tervak::self_management {

// The updater's five values, each used as given: nothing makes them absolute.
struct UpdaterArguments {
    std::filesystem::path source; // the new launcher executable
    std::filesystem::path target; // the executable to replace, started afterwards
    std::filesystem::path backup; // where the old executable waits for the confirmation
    std::filesystem::path workdir; // the working folder of every launcher it starts
    std::filesystem::path confirmation; // the marker the new launcher writes
};

// The value after the first argument equal to `flag` (exactly; "--flag=x"
// does not count), taken unchanged. Fails with "Missing value for <flag>"
// when nothing or only white space follows it, and with "Missing required
// argument <flag>" when no argument is the flag.
Result<std::string> required_arg(std::span<std::string const> arguments, std::string_view flag);

// The five values, read in the order --source, --target, --workdir,
// --backup, --confirmation, so the first missing one in that order is named.
// `arguments` come after the program name; others are ignored.
Result<UpdaterArguments> read_updater_arguments(std::span<std::string const> arguments);

} // namespace tervak::self_management
