#include "self_management/successor_start.h"

namespace tervak::self_management {

Result<void> start_successor(
    std::filesystem::path const& launcher, std::filesystem::path const& folder, SuccessorStart const& start)
{
    if (start.release_single_instance)
        start.release_single_instance();
    platform::ProcessSpec const spec {
        .program = launcher,
        .working_folder = folder,
        .output = platform::OutputHandling::discard,
        .session = platform::SessionHandling::own_session,
    };
    if (auto started = start.processes->start(spec); !started) {
        if (start.take_back_single_instance)
            start.take_back_single_instance();
        return failure(std::move(started).error());
    }
    return {};
}

} // namespace tervak::self_management
