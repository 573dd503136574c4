/*
 * Checks the shared flag first and reads this process's own arguments only while that is unset, so
 * a request that arrives later in the run is seen too.
 */
#include "self_management/uninstall_request.h"

#include "core/launcher_flags.h"
#include "platform/current_process.h"

#include <algorithm>

namespace tervak::self_management {

bool arguments_request_uninstall(std::span<std::string const> arguments)
{
    return std::ranges::find(arguments, "--uninstall") != arguments.end();
}

bool is_uninstall_requested()
{
    if (core::UNINSTALL_REQUESTED.load())
        return true;
    auto const arguments = platform::current_process_arguments();
    return arguments_request_uninstall(arguments);
}

} // namespace tervak::self_management
