#include "self_management/launcher_executable_lock.h"

#include <chrono>
#include <iostream>

namespace tervak::self_management {

namespace {

// The updater holds the exclusive lock only while it gives the old
// executable its second name and renames the new one over it: a start that
// meets it waits that long, with room to spare, and never for good.
constexpr auto updater_patience = std::chrono::seconds(10);

} // namespace

std::optional<platform::ExecutableLock> hold_launcher_executable()
{
    auto held = platform::ExecutableLock::hold_running_executable(updater_patience);
    if (held)
        return std::move(*held);
    // The updater looks for this process by its id only where no lock can be
    // kept; elsewhere nothing holds the exclusive lock back.
    std::cerr << "Unable to lock the launcher's executable: " << held.error().text
              << (held.error().locks_unsupported ? "; an update waits for this process by its id instead\n"
                                                 : "; an update will not wait for this process to end\n");
    return std::nullopt;
}

} // namespace tervak::self_management
