#pragma once

#include "base/result.h"
#include "platform/process.h"

#include <filesystem>
#include <span>
#include <string>

namespace tervak::platform::linux_backend {

// "tasklist" or "tasklist.exe" named bare, as a Windows caller names the tool.
bool is_tasklist(std::filesystem::path const& program);

// Answers `tasklist` with the given arguments from the /proc scan. Understood:
// /FI "IMAGENAME eq <name>", /FO CSV, /NH (switches in any case). Anything
// else ends with exit code 1 and an "ERROR: " line on standard error, as the
// tool does.
Result<ProcessOutput> run_tasklist(std::span<std::string const> arguments);

} // namespace tervak::platform::linux_backend
