/*
 * Starts a program that takes over from this launcher, moving the single-instance channel to it
 * around the start. The steps run in a fixed order: hold, collect handles, start, then pass on
 * success or keep on failure. Empty steps are skipped.
 */
#include "self_management/successor_start.h"

namespace tervak::self_management {

Result<std::unique_ptr<platform::ChildProcess>> start_successor(
    platform::ProcessSpec spec, SuccessorStart const& start)
{
    if (start.hold_single_instance)
        start.hold_single_instance();
    // Replaces any handles already set in the spec.
    if (start.single_instance_handles)
        spec.inherited_handles = start.single_instance_handles();
    auto started = start.processes->start(spec);
    if (!started) {
        if (start.keep_single_instance)
            start.keep_single_instance();
        return failure(std::move(started).error());
    }
    if (start.pass_single_instance)
        start.pass_single_instance();
    return started;
}

Result<void> start_successor(
    std::filesystem::path const& launcher, std::filesystem::path const& folder, SuccessorStart const& start)
{
    // The child handle is dropped, since nobody here waits for the launcher.
    TRY(start_successor(
        platform::ProcessSpec {
            .program = launcher,
            .working_folder = folder,
            .output = platform::OutputHandling::discard,
            .session = platform::SessionHandling::own_session,
        },
        start));
    return {};
}

} // namespace tervak::self_management
