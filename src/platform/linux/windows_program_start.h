#pragma once

#include "base/result.h"
#include "platform/process.h"

namespace tervak::platform::linux_backend {

// The process the runner spawns for `spec`: a Windows program through
// the runner in use (windows_program_spec), its prefix made on the way (0700,
// with missing parents); anything else as it is. Fails with
// `windows_programs_need_wine`, or with the system's "<message> (os error N)"
// when the prefix cannot be made.
Result<ProcessSpec> spec_to_start(ProcessSpec const& spec);

} // namespace tervak::platform::linux_backend
