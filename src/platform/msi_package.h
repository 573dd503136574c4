#pragma once

#include "base/result.h"
#include "platform/process.h"

#include <filesystem>

namespace tervak::platform {

// Starts the Windows installer for an MSI package (msi_package_command):
// answers once it has started, without waiting. Fails with the runner's
// "<message> (os error N)", or with the text of a missing Windows-program
// runner.
Result<void> start_msi_package(
    std::filesystem::path const& package, ProcessRunner& runner = system_process_runner());

} // namespace tervak::platform
