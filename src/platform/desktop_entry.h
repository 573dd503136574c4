#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// Desktop entries (.desktop files) built from structured data, so that no
// path or name can add a line, a key, an argument or a field code.
namespace tervak::platform {

// The place in a command where the desktop puts the URL it opens (%u).
struct UrlFieldCode {
    bool operator==(UrlFieldCode const&) const = default;
};

// One argument of a command: literal text, or the URL being opened.
using ExecArgument = std::variant<std::string, UrlFieldCode>;

// A further way to start the program, offered in the entry's menu.
struct DesktopAction {
    std::string id {}; // letters, digits and "-"
    std::string name {};
    std::vector<ExecArgument> exec {}; // the program first
};

struct DesktopEntry {
    std::string name {};
    std::vector<ExecArgument> exec {}; // the program first
    std::optional<std::filesystem::path> working_folder {};
    std::vector<std::string> mime_types {};
    bool hidden_from_menus = false;
    std::vector<std::pair<std::string, std::string>> extra_keys {}; // "X-..." keys and their values
    std::vector<DesktopAction> actions {};
};

// The Exec value for `arguments` by the Desktop Entry quoting rules: a
// literal argument that is empty or holds a reserved character (a blank,
// quotes, \, $, `, ~, #, the shell's operators and wildcards) in double
// quotes with ", `, $ and \ escaped by a backslash, then the string escape of
// the key file (each backslash doubled); every other one bare; % doubled in
// both; the URL field code bare. Fails with "a desktop entry
// cannot start a command that holds a line break" for an argument holding a
// line feed, a carriage return or a NUL, which no quoting carries, and with
// "a desktop entry cannot start a command that is not UTF-8 text".
Result<std::string> desktop_exec_value(std::vector<ExecArgument> const& arguments);

// The whole file, UTF-8 text. Fails as desktop_exec_value, and the same way
// for a working folder.
Result<std::string> desktop_entry_text(DesktopEntry const& entry);

} // namespace tervak::platform
