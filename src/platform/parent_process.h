#pragma once

#include "base/result.h"

namespace tervak::platform {

// Blocks, without a time limit, until the process `parent_id` that started
// this one has ended. Answers at once when this process's parent is no longer
// `parent_id`: it has ended already, and its id may since belong to another
// process, which must not be waited for. Fails with "<message> (os error N)".
Result<void> wait_for_parent_exit(int parent_id);

} // namespace tervak::platform
