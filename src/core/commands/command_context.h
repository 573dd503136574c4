#pragma once

#include "core/event_emitter.h"

#include <functional>
#include <memory>

namespace tervak::commands {

// What the wrappers need of the running application beyond the page's
// arguments (the application handle).
struct CommandContext {
    // Where `launcher://progress`, `analytics://goal` and the other events go.
    std::shared_ptr<core::EventEmitter> events;
    // Asks the application to end with this exit code (`exit_launcher`).
    std::function<void(int exit_code)> request_exit;
};

} // namespace tervak::commands
