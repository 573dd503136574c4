#include "platform/current_process.h"

#include <unistd.h>

namespace tervak::platform {

int current_process_id() { return static_cast<int>(::getpid()); }

} // namespace tervak::platform
