#pragma once

#include "platform/process.h"

#include <string>

namespace tervak::platform {

// How a child ended, for a failure text: "exit code: <code>" in decimal, or
// as "0x" and eight lower-case hexadecimal digits when the code's highest bit
// is set (a Windows status); "signal: <N> (<SIGNAME>)" for a child ended by a
// signal ("signal: 9 (SIGKILL)").
std::string exit_status_text(ExitStatus const& status);

} // namespace tervak::platform
