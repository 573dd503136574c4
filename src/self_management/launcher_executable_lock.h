#pragma once

#include "platform/executable_lock.h"

#include <optional>

namespace tervak::self_management {

// The shared lock on the running launcher's executable, held for as long as
// the answer lives, so that the updater replaces the file only once this
// process has ended. An updater that holds the exclusive lock is waited for
// a few seconds, never longer. Where the lock cannot be taken one line on
// standard error says so and what an update does then: where no lock can be
// kept the updater waits for this process by its id instead; after another
// failure it does not wait for this process at all.
std::optional<platform::ExecutableLock> hold_launcher_executable();

} // namespace tervak::self_management
