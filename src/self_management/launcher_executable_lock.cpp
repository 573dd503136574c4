#include "self_management/launcher_executable_lock.h"

#include <iostream>

namespace tervak::self_management {

std::optional<platform::ExecutableLock> hold_launcher_executable()
{
    auto held = platform::ExecutableLock::hold_running_executable();
    if (held)
        return std::move(*held);
    // The updater looks for this process by its id only on a file system
    // that keeps no locks; elsewhere nothing holds the exclusive lock back.
    std::cerr << "Unable to lock the launcher's executable: " << held.error().text
              << (held.error().locks_unsupported ? "; an update waits for this process by its id instead\n"
                                                 : "; an update will not wait for this process to end\n");
    return std::nullopt;
}

} // namespace tervak::self_management
