#pragma once

#include "base/result.h"
#include "platform/process.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace tervak::self_management {

// What the running launcher does with its single-instance channel when it
// starts another copy of itself (the installed one) to take over from it:
// the channel passes to that copy with no moment in which a third start
// could take it. Each step is empty where the process holds no channel.
struct SuccessorStart {
    // From here on later starts wait, taken by neither launcher, until the
    // channel has passed or this launcher keeps it.
    std::function<void()> hold_single_instance {};
    // The copy has started: the channel goes to it once its own start
    // reaches this launcher, and the starts that waited go on to it.
    std::function<void(std::unique_ptr<platform::ChildProcess> successor)> pass_single_instance {};
    // The copy could not be started: this launcher, which goes on, keeps the
    // channel, and the starts that waited are answered as before.
    std::function<void()> keep_single_instance {};
    platform::ProcessRunner* processes = &platform::system_process_runner();
};

// Starts `launcher` without arguments in `folder`, without a console window
// and without waiting, in a session of its own so that it outlives this
// process; the channel is held first, passed to the copy once it runs, and
// kept when the start fails. Fails with "<message> (os error N)".
Result<void> start_successor(
    std::filesystem::path const& launcher, std::filesystem::path const& folder, SuccessorStart const& start);

} // namespace tervak::self_management
