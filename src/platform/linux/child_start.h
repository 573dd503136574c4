#pragma once

#include "base/result.h"
#include "platform/process.h"

#include <sys/types.h>

namespace tervak::platform::linux_backend {

// The write ends of the pipes a captured child's standard output and
// standard error go to.
struct CapturePipes {
    int output = -1;
    int error = -1;
};

// Starts `spec`'s program and answers its process id once the program runs.
// Its standard input is /dev/null, its other streams follow `spec` (into
// `capture` when given), and only its standard streams reach it. A spec
// with a file-size limit has it in place before the program's first
// instruction. Fails with the system's "<message> (os error N)" for the step
// that failed: a missing program or working folder is "No such file or
// directory (os error 2)".
Result<pid_t> start_child(ProcessSpec const& spec, CapturePipes const* capture);

} // namespace tervak::platform::linux_backend
