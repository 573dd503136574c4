#pragma once

#include "base/result.h"

#include <filesystem>
#include <string>
#include <vector>

// Starting a program when the user logs in. On Linux this is an XDG autostart
// entry, "<name>.desktop" under $XDG_CONFIG_HOME/autostart.
namespace tervak::platform {

// Writes (atomically) the entry that starts `program` with `arguments`.
// Fails with "<message> (os error N)".
Result<void> write_autostart_entry(
    std::string const& name, std::filesystem::path const& program, std::vector<std::string> const& arguments);

// Removes the entry; an absent one is success.
Result<void> remove_autostart_entry(std::string const& name);

// The Exec line of a desktop entry for `program` and `arguments`, quoted and
// escaped by the Desktop Entry rules, so that no path can add an argument or
// a field code.
std::string desktop_entry_exec_line(
    std::filesystem::path const& program, std::vector<std::string> const& arguments);

} // namespace tervak::platform
