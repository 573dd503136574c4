#pragma once

namespace tervak::platform {

// The id of the running launcher process, as the process list shows it.
int current_process_id();

} // namespace tervak::platform
