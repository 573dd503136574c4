#pragma once

#include "base/result.h"
#include "platform/process.h"

#include <filesystem>
#include <functional>

namespace tervak::self_management {

// What the running launcher gives up and uses to start another copy of
// itself (the installed one) that takes over from it.
struct SuccessorStart {
    // Lets go of the single-instance channel, so that the copy about to start
    // becomes the one instance instead of handing its start to this process.
    // Empty where the process holds no channel.
    std::function<void()> release_single_instance {};
    // Takes the channel back when the copy could not be started, so that this
    // process, which goes on, stays the one instance. Empty where the process
    // holds no channel.
    std::function<void()> take_back_single_instance {};
    platform::ProcessRunner* processes = &platform::system_process_runner();
};

// Starts `launcher` without arguments in `folder`, without a console window
// and without waiting, in a session of its own so that it outlives this
// process; the channel is released first and taken back when the start
// fails. Fails with "<message> (os error N)".
Result<void> start_successor(
    std::filesystem::path const& launcher, std::filesystem::path const& folder, SuccessorStart const& start);

} // namespace tervak::self_management
