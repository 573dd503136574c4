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
// short name, which is cut at 15 characters. None for a kernel thread. A
// process of Wine (its `exe` one of Wine's loaders) is named after the
// program it runs: the first argument of `cmdline` that is not a loader. File
// names are taken after the last "/" or "\", since Wine shows Windows paths.
std::optional<std::string> image_name_from(
    std::optional<std::string_view> exe_target, std::string_view cmdline);

// Whether image_name_from needs `cmdline` for this `exe` link target: when the
// link cannot be read, and for Wine's processes.
bool image_name_needs_cmdline(std::optional<std::string_view> exe_target);

} // namespace tervak::platform
