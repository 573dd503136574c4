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

    // Where the running program's own bytes can be read, for a copy of it
    // (first-run setup, the hand-over): the program that runs, also once
    // another file has been renamed over its path or its file removed, which
    // here, unlike on Windows, may happen while it runs. The default is the
    // file at executable_path(), which is what a locator that places a
    // stand-in executable answers. Fails as executable_path().
    virtual Result<std::filesystem::path> image_path() const { return executable_path(); }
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

// executable_locator().image_path().
Result<std::filesystem::path> current_executable_image();

} // namespace tervak::platform
