#pragma once

namespace tervak::commands {

// What the wrappers need of the running application beyond the page's
// arguments (the application handle): the event emitter, the window and the
// services of each subsystem, added as the subsystems arrive.
struct CommandContext {
};

} // namespace tervak::commands
