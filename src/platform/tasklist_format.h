#pragma once

#include "platform/running_processes.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tervak::platform {

// What Windows' `tasklist /FO CSV` prints for these processes, one
// "\r\n"-terminated line each ("image","id","Console","1","12,345 K"), with the
// header line unless `without_header`. Only the processes whose image name
// equals `image_filter` (ASCII case ignored) are listed; when none is left,
// the single line "INFO: No tasks are running which match the specified criteria.".
std::string format_tasklist_csv(std::span<RunningProcess const> processes,
    std::optional<std::string_view> image_filter, bool without_header);

} // namespace tervak::platform
