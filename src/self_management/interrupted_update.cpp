#include "self_management/interrupted_update.h"

#include "core/same_path.h"
#include "platform/current_process.h"
#include "platform/executable_path.h"
#include "platform/file_identity.h"
#include "platform/file_system.h"
#include "platform/program_in_use.h"
#include "platform/program_version.h"
#include "self_management/embedded_updater.h"
#include "self_management/uninstall_request.h"
#include "self_management/updater/run_update.h"
#include "self_management/updater/update_paths.h"
#include "self_management/updater/update_record.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string_view>

namespace tervak::self_management {

namespace {

void log_line(std::string const& text) { std::cerr << "Interrupted launcher update: " << text << '\n'; }

bool is_regular_file(platform::FileSystem& files, std::filesystem::path const& path)
{
    auto const status = files.status(path, platform::LinkHandling::no_follow);
    return status && status->type == platform::FileType::regular;
}

std::optional<platform::FileIdentity> identity_of(std::filesystem::path const& path)
{
    auto identity = platform::file_identity(path);
    if (!identity)
        return std::nullopt;
    return *identity;
}

// The record speaks of this launcher, beside which its backup lies.
bool is_record_of(UpdateRecord const& record, std::filesystem::path const& executable)
{
    return core::is_same_path(record.target, executable)
        && core::is_same_path(record.backup, backup_path(executable));
}

// The file the updater gave the backup's name, and a launcher program: a
// file that only bears the name (a download, a script, another program) is
// not the update's, nor is a file that took a deleted backup's inode.
bool is_recorded_backup(platform::FileSystem& files, UpdateRecord const& record)
{
    return is_regular_file(files, record.backup) && identity_of(record.backup) == record.previous_launcher
        && platform::read_program_version(record.backup);
}

// The new launcher confirmed its start: the recorded marker is there. Only a
// marker in the launcher's own data folder counts, where the launcher writes
// it, so that no record sends a start to remove any other file.
bool is_confirmed(
    platform::FileSystem& files, UpdateRecord const& record, std::filesystem::path const& executable)
{
    auto const folder = lexical_parent(record.confirmation);
    return folder && core::is_same_path(*folder, executable.parent_path() / "launcher")
        && marker_process_id(last_component(record.confirmation.string()))
        && is_regular_file(files, record.confirmation);
}

// The update is settled: its marker and its record go, the record last.
void end_update(
    platform::FileSystem& files, UpdateRecord const& record, std::filesystem::path const& executable)
{
    if (is_confirmed(files, record, executable) && files.remove_file(record.confirmation))
        log_line("removed the confirmation marker " + record.confirmation.string());
    auto const record_path = update_record_path(executable);
    if (auto removed = files.remove_file(record_path); removed)
        log_line("removed the record " + record_path.string());
    else
        log_line("unable to remove the record " + record_path.string() + ": " + removed.error());
}

// The previous launcher could not start: the new one, which does, takes the
// target back in one rename, and the previous one keeps the backup's name.
bool put_new_launcher_back(
    platform::FileSystem& files, std::filesystem::path const& executable, std::filesystem::path const& backup)
{
    auto const kept = keep_second_name(files, executable, backup);
    if (!kept)
        log_line("unable to keep the previous launcher as " + backup.string() + ": " + kept.error());
    auto const failed = failed_update_path(executable);
    if (auto back = files.rename(failed, executable); !back) {
        log_line("unable to put the new launcher back from " + failed.string() + ": " + back.error());
        return false;
    }
    log_line(kept ? "the new launcher is back in place; the previous launcher stays as " + backup.string()
                  : std::string("the new launcher is back in place"));
    return true;
}

// Whether the previous launcher, once back, is started to take over.
enum class PreviousLauncher {
    started,
    // The player asked for uninstallation: this launcher goes on and offers
    // it, as no hand-over may take that request away.
    left_unstarted,
};

// The new launcher never confirmed: the old one takes the name back in one
// rename, the new one staying as the failed-update copy, as a rollback
// leaves it. Without that copy nothing is done: the new launcher, which runs,
// could not come back should the previous one not start.
bool restore_previous_launcher(platform::FileSystem& files, std::filesystem::path const& executable,
    UpdateRecord const& record, SuccessorStart const& start, PreviousLauncher previous)
{
    if (auto kept = keep_failed_update(files, executable); !kept) {
        log_line("unable to keep the new launcher as " + failed_update_path(executable).string() + ": "
            + kept.error());
        return false;
    }
    if (auto restored = files.rename(record.backup, executable); !restored) {
        log_line("unable to restore the previous launcher from " + record.backup.string() + ": "
            + restored.error());
        return false;
    }
    log_line("the new launcher never confirmed its start; the previous launcher is back from "
        + record.backup.string());
    if (previous == PreviousLauncher::left_unstarted) {
        log_line("uninstallation was asked for: the previous launcher is not started");
        end_update(files, record, executable);
        return false;
    }
    auto const started = start_successor(executable, executable.parent_path(), start);
    if (!started) {
        log_line("unable to start the previous launcher: " + started.error());
        if (put_new_launcher_back(files, executable, record.backup))
            end_update(files, record, executable);
        return false;
    }
    end_update(files, record, executable);
    return true;
}

} // namespace

bool settle_interrupted_update(std::filesystem::path const& executable,
    std::span<std::string const> arguments, SuccessorStart const& start)
{
    if (std::ranges::find(arguments, std::string_view("--post-update")) != arguments.end()
        || !executable.has_parent_path())
        return false;
    auto& files = platform::system_file_system();
    auto const data_dir = executable.parent_path() / "launcher";
    auto const record_path = update_record_path(executable);
    // No record, no update of this launcher's updater: whatever lies beside
    // the launcher is left as it is.
    if (!is_regular_file(files, record_path))
        return false;
    // An update under way keeps its files until it ends.
    if (platform::program_is_running(data_dir / updater_file_name))
        return false;
    auto const record = read_update_record(record_path, files);
    if (!record) {
        log_line("unable to read " + record_path.string() + ": " + record.error());
        return false;
    }
    if (!is_record_of(*record, executable)) {
        log_line("the record " + record_path.string() + " is of the launcher " + record->target.string()
            + "; left alone");
        return false;
    }
    auto const target = identity_of(executable);
    if (!target) {
        log_line("unable to look at " + executable.string());
        return false;
    }

    if (is_recorded_backup(files, *record)) {
        bool const replaced = *target != record->previous_launcher;
        bool const confirmed = is_confirmed(files, *record, executable);
        if (replaced && !confirmed && *target == record->new_launcher)
            return restore_previous_launcher(files, executable, *record, start,
                arguments_request_uninstall(arguments) ? PreviousLauncher::left_unstarted
                                                       : PreviousLauncher::started);
        if (replaced && !confirmed) {
            log_line(
                "the launcher was replaced by another since; " + record->backup.string() + " is left alone");
        } else if (auto removed = files.remove_file(record->backup); !removed) {
            // The record stays with a backup that stays: the next start settles both.
            log_line("unable to remove " + record->backup.string() + ": " + removed.error());
            return false;
        } else {
            log_line(confirmed
                    ? "the new launcher had confirmed its start; removed " + record->backup.string()
                    : "the launcher was never replaced; removed " + record->backup.string());
        }
    }
    end_update(files, *record, executable);
    return false;
}

bool settle_interrupted_update(SuccessorStart const& start)
{
    auto const executable = platform::current_executable_path();
    if (!executable)
        return false;
    return settle_interrupted_update(*executable, platform::current_process_arguments(), start);
}

} // namespace tervak::self_management
