#pragma once

#include "base/result.h"
#include "platform/process.h"

#include <filesystem>

namespace tervak::platform {

// Starts the Windows installer for an MSI package: "msiexec" found by the
// system's program search, with "/i", the package, "/qn" and "/norestart",
// inheriting the launcher's folder, environment and standard streams, in a
// session of its own so that it outlives the launcher. Answers once it has
// started, without waiting. Fails with the runner's "<message> (os error N)".
Result<void> start_msi_package(
    std::filesystem::path const& package, ProcessRunner& runner = system_process_runner());

} // namespace tervak::platform
