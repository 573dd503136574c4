#include "self_management/interrupted_update.h"

#include "platform/current_process.h"
#include "platform/executable_path.h"
#include "platform/file_system.h"
#include "platform/program_in_use.h"
#include "self_management/embedded_updater.h"
#include "self_management/updater/run_update.h"
#include "self_management/updater/update_paths.h"

#include <algorithm>
#include <iostream>
#include <string_view>
#include <system_error>
#include <vector>

namespace tervak::self_management {

namespace {

void log_line(std::string const& text) { std::cerr << "Interrupted launcher update: " << text << '\n'; }

std::vector<std::filesystem::path> confirmation_markers(
    platform::FileSystem& files, std::filesystem::path const& data_dir)
{
    std::vector<std::filesystem::path> markers;
    auto const entries = files.list_folder(data_dir);
    if (!entries)
        return markers;
    for (auto const& entry : *entries)
        if (entry.type == platform::FileType::regular && marker_process_id(entry.name))
            markers.push_back(data_dir / entry.name);
    return markers;
}

bool is_regular_file(platform::FileSystem& files, std::filesystem::path const& path)
{
    auto const status = files.status(path, platform::LinkHandling::no_follow);
    return status && status->type == platform::FileType::regular;
}

bool same_file(std::filesystem::path const& a, std::filesystem::path const& b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

// The new launcher never confirmed: the old one takes the name back in one
// rename, the new one staying as the failed-update copy, as a rollback leaves it.
bool restore_previous_launcher(platform::FileSystem& files, std::filesystem::path const& executable,
    std::filesystem::path const& backup, SuccessorStart const& start)
{
    // The previous launcher matters more than the copy: it goes back even
    // when the copy cannot be kept.
    if (auto kept = keep_failed_update(files, executable); !kept)
        log_line("unable to keep the new launcher as " + failed_update_path(executable).string() + ": "
            + kept.error());
    if (auto restored = files.rename(backup, executable); !restored) {
        log_line("unable to restore the previous launcher from " + backup.string() + ": " + restored.error());
        return false;
    }
    log_line(
        "the new launcher never confirmed its start; the previous launcher is back from " + backup.string());
    if (auto started = start_successor(executable, executable.parent_path(), start); !started) {
        log_line("unable to start the previous launcher: " + started.error());
        return false;
    }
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
    auto const backup = backup_path(executable);
    auto const markers = confirmation_markers(files, data_dir);
    bool const backed_up = is_regular_file(files, backup);
    if (!backed_up && markers.empty())
        return false;
    // An update under way keeps its files until it ends.
    if (platform::program_is_running(data_dir / updater_file_name))
        return false;

    if (backed_up && markers.empty() && !same_file(backup, executable))
        return restore_previous_launcher(files, executable, backup, start);
    if (backed_up) {
        // The markers stay with a backup that stays: without them the next
        // start would take the update for one never confirmed.
        if (auto removed = files.remove_file(backup); !removed) {
            log_line("unable to remove " + backup.string() + ": " + removed.error());
            return false;
        }
        log_line(markers.empty() ? "the launcher was never replaced; removed " + backup.string()
                                 : "the new launcher had confirmed its start; removed " + backup.string());
    }
    for (auto const& marker : markers)
        if (files.remove_file(marker))
            log_line("removed the confirmation marker " + marker.string());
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
