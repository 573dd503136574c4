#include "self_management/successor_start.h"

namespace tervak::self_management {

Result<void> start_successor(
    std::filesystem::path const& launcher, std::filesystem::path const& folder, SuccessorStart const& start)
{
    if (start.hold_single_instance)
        start.hold_single_instance();
    platform::ProcessSpec const spec {
        .program = launcher,
        .working_folder = folder,
        .output = platform::OutputHandling::discard,
        .session = platform::SessionHandling::own_session,
    };
    auto started = start.processes->start(spec);
    if (!started) {
        if (start.keep_single_instance)
            start.keep_single_instance();
        return failure(std::move(started).error());
    }
    if (start.pass_single_instance)
        start.pass_single_instance(std::move(*started));
    return {};
}

} // namespace tervak::self_management
