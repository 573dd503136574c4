#include "self_management/updater/run_update.h"

#include "platform/executable_lock.h"
#include "platform/exit_status_text.h"
#include "platform/file_operations.h"
#include "platform/os_error.h"
#include "platform/program_in_use.h"
#include "self_management/updater/update_paths.h"
#include "self_management/updater/update_record.h"

#include <cerrno>
#include <optional>
#include <thread>
#include <utility>

namespace tervak::self_management {

namespace {

using Clock = std::chrono::steady_clock;

bool is_file(platform::FileSystem& files, std::filesystem::path const& path)
{
    auto const status = files.status(path, platform::LinkHandling::follow);
    return status && status->type != platform::FileType::not_found
        && status->type != platform::FileType::directory;
}

bool have_same_parent(std::filesystem::path const& a, std::filesystem::path const& b)
{
    auto const left = lexical_parent(a);
    auto const right = lexical_parent(b);
    if (!left || !right)
        return !left && !right;
    return is_same_path_lexically(*left, *right);
}

// A bare file name would be looked up on PATH; the updater means the file in
// its working folder.
std::filesystem::path program_path(std::filesystem::path const& target)
{
    if (target.has_parent_path())
        return target;
    return std::filesystem::path(".") / target;
}

platform::ProcessSpec launcher_spec(
    UpdaterArguments const& values, std::vector<std::string> arguments, UpdaterSystem const& system)
{
    return platform::ProcessSpec {
        .program = program_path(values.target),
        .arguments = std::move(arguments),
        .working_folder = values.workdir,
        .output = platform::OutputHandling::inherit,
        // The launcher outlives the updater, which ends once it has handed
        // over: a child of the updater's own session would be ended with it.
        .session = platform::SessionHandling::own_session,
        .inherited_handles = system.handed_on,
    };
}

// Written before the first file changes, so that a start after an update
// cut off at any step knows it for this updater's own. When it cannot be
// written (no data folder beside the target, say) the update goes on without
// it: a start after such an update, cut off, leaves its files alone, as it
// does those of an updater that kept no record.
std::optional<UpdateRecord> record_update(UpdaterArguments const& values, platform::FileSystem& files)
{
    auto record = record_of(values);
    if (!record || !write_update_record(*record, files))
        return std::nullopt;
    return std::move(*record);
}

// The backup of a file system without hard links is a copy with an identity
// of its own, which the record then names.
void note_backup(std::optional<UpdateRecord>& record, platform::FileSystem& files)
{
    if (!record)
        return;
    auto const backup = platform::file_identity(record->backup);
    if (!backup || *backup == record->previous_launcher)
        return;
    record->previous_launcher = *backup;
    (void)write_update_record(*record, files);
}

// Once the update is settled (confirmed, undone, or stopped before the new
// launcher took the name) nothing is left for a later start to do.
void end_record(UpdaterArguments const& values, platform::FileSystem& files)
{
    (void)files.remove_file(update_record_path(values.target));
}

// Whether the old executable is free to be replaced. A launcher that still
// runs from it holds its shared lock; the exclusive one is kept until the new
// executable has the name, so no launcher starts from the old file
// meanwhile. Where no lock can be kept the launcher that started the update
// (its id is in the marker's name) is waited for instead.
Result<std::optional<platform::ExecutableLock>> take_target(UpdaterArguments const& values)
{
    auto lock = platform::ExecutableLock::try_exclusive(values.target);
    if (lock)
        return std::optional(std::move(*lock));
    if (!lock.error().locks_unsupported)
        return failure(lock.error().text);
    auto const launcher = marker_process_id(last_component(values.confirmation.string()));
    if (launcher && platform::process_runs_program(*launcher, values.target))
        return failure(platform::os_error_text(ETXTBSY));
    return std::optional<platform::ExecutableLock> {};
}

// One attempt to release the old executable: it stays at the target and
// gets the backup as a second name, so that the target always holds a
// launcher.
Result<std::optional<platform::ExecutableLock>> release_target(
    UpdaterArguments const& values, platform::FileSystem& files)
{
    auto lock = TRY(take_target(values));
    TRY(keep_second_name(files, values.target, values.backup));
    return lock;
}

Result<std::optional<platform::ExecutableLock>> release_launcher(
    UpdaterArguments const& values, UpdaterSystem const& system)
{
    auto const deadline = Clock::now() + system.timings.release_limit;
    for (;;) {
        (void)system.files.remove_file(values.backup);
        auto released = release_target(values, system.files);
        if (released)
            return released;
        if (Clock::now() >= deadline) {
            end_record(values, system.files);
            return failure("Unable to release launcher executable for update: " + released.error());
        }
        std::this_thread::sleep_for(system.timings.release_pause);
        if (!is_file(system.files, values.target)) {
            end_record(values, system.files);
            return failure("Launcher executable disappeared during update: " + released.error());
        }
    }
}

// One rename puts the new executable in the old one's place: there is no
// moment without a launcher at the target.
Result<void> install_new_launcher(UpdaterArguments const& values, platform::FileSystem& files)
{
    auto installed = files.rename(values.source, values.target);
    if (installed)
        return {};
    // The old executable never left the target; only its second name goes.
    (void)files.remove_file(values.backup);
    end_record(values, files);
    return failure("Unable to install updated launcher; previous version was restored: " + installed.error());
}

std::string seconds_text(std::chrono::milliseconds limit)
{
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

Result<void> await_confirmation(
    UpdaterArguments const& values, platform::ChildProcess& launcher, UpdaterSystem const& system)
{
    auto const deadline = Clock::now() + system.timings.confirmation_limit;
    for (;;) {
        // The launcher first, then the marker: a launcher that confirmed and
        // ended before the look at it has left its marker by then, so it
        // counts as confirmed.
        auto const ended = launcher.try_wait();
        if (!ended)
            return failure("Unable to inspect updated launcher: " + ended.error());
        if (is_file(system.files, values.confirmation)) {
            // The backup first: a backup without a marker beside it is an
            // update that was never confirmed, which the next start undoes.
            (void)system.files.remove_file(values.backup);
            (void)system.files.remove_file(values.confirmation);
            end_record(values, system.files);
            return {};
        }
        if (*ended)
            return failure(rollback_update(values,
                "Updated launcher exited before confirmation (" + platform::exit_status_text(**ended) + ")",
                system));
        if (Clock::now() >= deadline) {
            (void)launcher.kill();
            (void)launcher.wait();
            return failure(rollback_update(values,
                "Updated launcher did not confirm startup within "
                    + seconds_text(system.timings.confirmation_limit) + " seconds",
                system));
        }
        // Wakes early when the launcher ends, so a crash is seen at once.
        (void)launcher.wait_at_most(system.timings.confirmation_poll);
    }
}

} // namespace

Result<void> keep_second_name(
    platform::FileSystem& files, std::filesystem::path const& program, std::filesystem::path const& name)
{
    if (files.hard_link(program, name))
        return {};
    auto temporary = name;
    temporary += ".part";
    auto copied = platform::replace_with_program_copy(files, program, name, temporary);
    if (!copied)
        return failure(copied.error().text);
    return {};
}

Result<void> keep_failed_update(platform::FileSystem& files, std::filesystem::path const& target)
{
    auto const failed = failed_update_path(target);
    (void)files.remove_file(failed);
    if (!is_file(files, target))
        return {};
    return keep_second_name(files, target, failed);
}

std::string rollback_update(
    UpdaterArguments const& values, std::string const& reason, UpdaterSystem const& system)
{
    if (auto preserved = keep_failed_update(system.files, values.target); !preserved)
        return reason + "; unable to preserve failed update: " + preserved.error();
    if (auto restored = system.files.rename(values.backup, values.target); !restored)
        return reason + "; unable to restore previous launcher: " + restored.error();
    end_record(values, system.files);
    auto restarted = system.processes.start(launcher_spec(values, {}, system));
    if (!restarted)
        return reason + "; previous launcher was restored but could not start: " + restarted.error();
    return reason + "; previous launcher was restored";
}

Result<void> run_update(std::span<std::string const> arguments, UpdaterSystem const& system)
{
    auto const values = TRY(read_updater_arguments(arguments));
    if (!is_file(system.files, values.source) || !is_file(system.files, values.target)
        || is_same_path_lexically(values.source, values.target))
        return failure("Invalid updater source or target");
    if (!have_same_parent(values.backup, values.target))
        return failure("Updater backup must be in the launcher directory");

    auto record = record_update(values, system.files);
    // The exclusive lock ends with this block: a rolled-back old launcher, the same inode, would wait for it.
    {
        auto const lock = TRY(release_launcher(values, system));
        note_backup(record, system.files);
        TRY(install_new_launcher(values, system.files));
    }

    auto launcher = system.processes.start(
        launcher_spec(values, { "--post-update", "--confirmation", values.confirmation.string() }, system));
    if (!launcher)
        return failure(
            rollback_update(values, "Updated launcher did not start: " + launcher.error(), system));
    return await_confirmation(values, **launcher, system);
}

} // namespace tervak::self_management
