#pragma once

#include "base/result.h"
#include "platform/process.h"
#include "platform/registry.h"

#include <filesystem>
#include <span>
#include <string>

namespace tervak::platform::linux_backend {

// "reg" or "reg.exe" named bare (any letter case), as a Windows caller names the tool.
bool is_reg_tool(std::filesystem::path const& program);

// Answers `reg` with the given arguments over `registry`, with the tool's
// output (CR LF line ends) and exit codes: 0 for success, 1 for a failure with
// an "ERROR: " line on standard error. Understood: ADD <key> [/v <name> | /ve]
// [/t REG_SZ|REG_DWORD] [/d <data>] [/f]; QUERY <key> [/v <name> | /ve];
// DELETE <key> [/v <name> | /ve | /va] [/f], for keys under HKCU or
// HKEY_CURRENT_USER. Where the tool would ask for a confirmation (an existing
// value without /f, a deletion without /f) no one can answer, so the prompt
// counts as declined.
ProcessOutput run_reg_tool(std::span<std::string const> arguments, Registry& registry);

} // namespace tervak::platform::linux_backend
