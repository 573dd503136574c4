#pragma once

#include "base/result.h"

#include <vector>

namespace tervak::platform::linux_backend {

// The id of every process this one may see, as /proc lists them: a process
// may have ended by the time its id is looked at. Fails with "<message> (os
// error N)" when the list cannot be read.
Result<std::vector<int>> process_ids();

} // namespace tervak::platform::linux_backend
