#pragma once

#include "base/result.h"
#include "platform/inherited_handles.h"
#include "platform/process.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace tervak::self_management {

// What the running launcher does with its single-instance channel when it
// starts a program to take over from it (the installed copy, a previous
// launcher put back, the updater): the program gets the channel with its
// start, so that there is no moment in which a third start could take it and
// nothing depends on this launcher's life afterwards. Each step is empty
// where the process holds no channel.
struct SuccessorStart {
    // From here on later starts wait, taken by neither launcher, until the
    // channel has passed or this launcher keeps it.
    std::function<void()> hold_single_instance {};
    // The channel's handles, which the program inherits at its start.
    std::function<std::vector<platform::InheritedHandle>()> single_instance_handles {};
    // The program has started with them: the channel is its own, and the
    // starts that waited go on to it.
    std::function<void()> pass_single_instance {};
    // The program could not be started: this launcher, which goes on, keeps
    // the channel, and the starts that waited are answered as before.
    std::function<void()> keep_single_instance {};
    platform::ProcessRunner* processes = &platform::system_process_runner();
};

// Starts `spec`'s program without waiting, handing it the channel as
// `start` says: held first, inherited by the program and passed once it
// runs, kept when the start fails. Fails with the runner's "<message> (os
// error N)".
Result<std::unique_ptr<platform::ChildProcess>> start_successor(
    platform::ProcessSpec spec, SuccessorStart const& start);

// Starts `launcher` without arguments in `folder`, without a console window
// and in a session of its own so that it outlives this process, handing it
// the channel as above.
Result<void> start_successor(
    std::filesystem::path const& launcher, std::filesystem::path const& folder, SuccessorStart const& start);

} // namespace tervak::self_management
