#pragma once

#include "base/result.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "self_management/updater/updater_arguments.h"

#include <chrono>
#include <span>
#include <string>

// The updater program's work: keep the old launcher under a second name, put
// the new one in its place with a single rename, so that a launcher is at the
// target at every moment, start it and wait for its confirmation marker, or
// roll back.
namespace tervak::self_management {

struct UpdaterTimings {
    // How long the old executable may stay in use, and the pause between tries.
    std::chrono::milliseconds release_limit { 60'000 };
    std::chrono::milliseconds release_pause { 250 };
    // How long the new launcher has to confirm, and the pause between looks.
    std::chrono::milliseconds confirmation_limit { 60'000 };
    std::chrono::milliseconds confirmation_poll { 200 };
};

// What the updater works with; tests bring a fault-injecting file system and
// short limits.
struct UpdaterSystem {
    platform::FileSystem& files = platform::system_file_system();
    platform::ProcessRunner& processes = platform::system_process_runner();
    UpdaterTimings timings {};
    // What the launcher that started the update handed on with the start
    // (its single-instance channel): the updater holds it while it works and
    // hands it to the launcher it starts, the new one or, after a rollback,
    // the previous one. Each keeps it with its own start, so later starts
    // wait in the channel's queue until that launcher takes them.
    std::vector<platform::InheritedHandle> handed_on {};
};

// Runs one update from the updater's command line (the arguments after the
// program name), handing `system.handed_on` to every launcher it starts.
// Before the first file changes it writes the update's record into the data
// folder beside the target (see update_record.h), which goes once the update
// is settled: confirmed, undone, or stopped before the new launcher took the
// name. Success means the new launcher confirmed and runs; every failure text
// is English and says what was undone (see the updater's failure table:
// "Invalid updater source or target", "Unable to release launcher executable
// for update: <cause>", "... ; previous launcher was restored", ...). The old
// executable is free once its exclusive lock can be taken, or, on a file
// system that keeps no locks, once the process named in the marker's name no
// longer runs it.
Result<void> run_update(std::span<std::string const> arguments, UpdaterSystem const& system = {});

// A second name for an existing program: a hard link, or where the file
// system has none a whole copy that takes the name only once it is complete.
// Fails with the copy's error text.
Result<void> keep_second_name(
    platform::FileSystem& files, std::filesystem::path const& program, std::filesystem::path const& name);

// Keeps the program at `target` as the failed-update copy in place of an
// earlier one: a second name (a hard link, or where the file system has none
// a whole copy), so that the target holds the program until the backup is
// renamed over it. Nothing is kept when no file is at the target. Fails with
// the copy's error text.
Result<void> keep_failed_update(platform::FileSystem& files, std::filesystem::path const& target);

// Keeps the new executable as the failed-update copy (a second name, the
// target keeping it until the backup is renamed over it), moves the backup
// back and starts the previous launcher. Always answers a failure text: `reason`
// followed by how far the rollback got.
std::string rollback_update(
    UpdaterArguments const& values, std::string const& reason, UpdaterSystem const& system);

} // namespace tervak::self_management
