#pragma once

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervak::platform {

// One entry of the process list, as Windows' tasklist names it.
struct RunningProcess {
    int id = 0;
    std::string image_name; // the executable's file name
    std::uint64_t resident_kib = 0; // memory in use, 0 when unknown
};

// Every process whose image name can be read, in ascending id order. Fails
// only when the process list itself cannot be read.
Result<std::vector<RunningProcess>> list_running_processes();

// The image name of one process from what /proc tells of it: the file name of
// the `exe` link's target (without the " (deleted)" mark of a replaced file),
// else the file name of the first argument of `cmdline`. Never the kernel's
// short name, which is cut at 15 characters. None for a kernel thread.
std::optional<std::string> image_name_from(
    std::optional<std::string_view> exe_target, std::string_view cmdline);

} // namespace tervak::platform
