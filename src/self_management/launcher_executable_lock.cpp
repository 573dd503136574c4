#include "self_management/launcher_executable_lock.h"

#include <iostream>

namespace tervak::self_management {

std::optional<platform::ExecutableLock> hold_launcher_executable()
{
    auto held = platform::ExecutableLock::hold_running_executable();
    if (held)
        return std::move(*held);
    std::cerr << "Unable to lock the launcher's executable: " << held.error()
              << "; an update waits for this process by its id instead\n";
    return std::nullopt;
}

} // namespace tervak::self_management
