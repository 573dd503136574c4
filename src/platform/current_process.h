#pragma once

#include <string>
#include <vector>

namespace tervak::platform {

// The id of the running launcher process, as the process list shows it.
int current_process_id();

// The running process's own command line, the program path first. Empty when
// the system does not tell.
std::vector<std::string> current_process_arguments();

} // namespace tervak::platform
