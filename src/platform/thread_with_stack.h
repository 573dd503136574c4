#pragma once

#include "base/result.h"

#include <cstddef>
#include <functional>

namespace tervak::platform {

// Runs `work` on a new thread whose stack holds `stack_bytes` and waits for it
// to end. Fails with the system's text when the thread cannot be made.
Result<void> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> const& work);

} // namespace tervak::platform
