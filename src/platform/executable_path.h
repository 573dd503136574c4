#pragma once

#include "base/result.h"

#include <filesystem>

namespace tervak::platform {

// Where the running launcher's executable lies. The seam lets a test place the
// "executable" in a temporary folder; the launcher itself never replaces it.
class ExecutableLocator {
public:
    virtual ~ExecutableLocator() = default;

    // The full path of the running executable: the path the program was
    // started from, as Windows names it for the life of the process, also
    // once its file has been renamed or another file has taken that path.
    // Fails with "<message> (os error N)".
    virtual Result<std::filesystem::path> executable_path() const = 0;
};

// The locator that answers where the system started this program from.
ExecutableLocator const& system_executable_locator();

// The locator in use: the system's unless one was installed.
ExecutableLocator const& executable_locator();

// Installs `locator` for the whole process (nullptr restores the system's) and
// answers the one it replaces. The caller keeps `locator` alive while it is in use.
ExecutableLocator const* install_executable_locator(ExecutableLocator const* locator);

// executable_locator().executable_path().
Result<std::filesystem::path> current_executable_path();

} // namespace tervak::platform
