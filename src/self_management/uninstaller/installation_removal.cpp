/*
 * Deletes the install folder from a helper process, retrying while something keeps it, and then
 * the registry key. removal_request_from_environment builds the request;
 * remove_launcher_installation waits for the launcher, then repeats attempt_removal, which opens
 * the folder, compares its identity with the request's and passes it to remove_folder. An attempt
 * ends as done, as worth another try, or with an error that leaves the loop at once. Only the done
 * outcome reaches the registry key.
 */
#include "self_management/uninstaller/installation_removal.h"

#include "base/ascii_case.h"
#include "base/decimal_text.h"
#include "platform/environment.h"
#include "platform/user_folders.h"

#include <iostream>
#include <optional>

namespace tervak::self_management {

namespace {

std::optional<platform::FileIdentity> folder_identity(std::string_view text)
{
    // "2049:77" gives device 2049 and inode 77. Without a colon, or when either half is no number,
    // there is no identity and the caller reports the variable.
    auto const colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    auto const device = base::whole_decimal<std::uint64_t>(text.substr(0, colon));
    auto const inode = base::whole_decimal<std::uint64_t>(text.substr(colon + 1));
    if (!device || !inode)
        return std::nullopt;
    return platform::FileIdentity { .device = *device, .inode = *inode };
}

// Whether an attempt leaves the folder done with, or worth another try.
enum class AttemptEnd { done, try_again };

struct Attempt {
    AttemptEnd end;
    std::string cause {}; // why the folder is still there
    platform::FolderRemoval removal {}; // what the removal left
};

// The folder at the request's path, held open; none when nothing is there.
// Anything but the folder the launcher checked is refused.
Result<std::optional<platform::HeldFolder>> look_at(RemovalRequest const& request)
{
    auto folder = platform::HeldFolder::open(request.install_dir);
    if (!folder)
        return failure("Unable to remove " + request.install_dir.string() + ": " + folder.error());
    if (*folder && (*folder)->identity() != request.install_dir_identity)
        return failure(std::string(not_install_folder_text));
    return std::move(*folder);
}

bool is_home(platform::FileIdentity folder)
{
    auto const home = platform::home_dir();
    if (!home)
        return false;
    // Identities are compared instead of paths, so another spelling of the home folder's path
    // still matches.
    auto const identity = platform::file_identity(*home);
    return identity && *identity == folder;
}

// The launcher's own checks, made again on the folder that is about to go.
Result<void> refuse_unless_install_folder(platform::HeldFolder const& folder)
{
    if (is_home(folder.identity()) || !folder.holds_regular_file(std::string(installed_launcher_name)))
        return failure(std::string(not_install_folder_text));
    return {};
}

enum class Look { first, again };

Result<Attempt> attempt_removal(RemovalRequest const& request, RemovalServices const& services, Look look)
{
    auto folder = TRY(look_at(request));
    // A missing folder is a success even on the first look, so the registry key still goes when
    // the folder was removed some other way.
    if (!folder)
        return Attempt { .end = AttemptEnd::done };
    // Checked on the first look only: an earlier attempt may have removed the launcher file while
    // the folder itself stayed, and this check would then refuse to finish the work. look_at
    // compares the identity on every attempt.
    if (look == Look::first)
        TRY(refuse_unless_install_folder(*folder));
    auto removal = services.remove_folder(*folder);
    if (!removal)
        return Attempt { .end = AttemptEnd::try_again, .cause = removal.error() };
    // Entries that could not be removed are tested before mounts, so an attempt that left both is
    // repeated. The first entry's cause stands for all of them in the final error.
    if (!removal->unremoved.empty()) {
        auto cause = removal->unremoved.front().cause;
        return Attempt {
            .end = AttemptEnd::try_again, .cause = std::move(cause), .removal = std::move(*removal)
        };
    }
    // What other file systems mount inside does not keep the helper trying.
    if (!removal->left_mounts.empty())
        return Attempt { .end = AttemptEnd::done, .removal = std::move(*removal) };
    // Gone, unless another folder took the name meanwhile, which looking
    // again refuses.
    if (!TRY(look_at(request)))
        return Attempt { .end = AttemptEnd::done };
    // Nothing was reported as left, yet the same folder is still at the path.
    return Attempt { .end = AttemptEnd::try_again, .cause = "it is still there" };
}

// One line for each thing that stayed, once the helper is done trying.
void log_what_stayed(platform::FolderRemoval const& removal, RemovalServices const& services)
{
    for (auto const& mount : removal.left_mounts)
        services.log("Left " + mount.string() + ": another file system is mounted there");
    for (auto const& entry : removal.unremoved)
        services.log("Left " + entry.path.string() + ": " + entry.cause);
    if (removal.kept_for_last)
        services.log("Left " + removal.kept_for_last->string()
            + ": kept so that the uninstallation can be started again");
}

} // namespace

// Counterpart of folder_identity, which reads the device before the colon and the inode after it;
// the two must change together.
std::string folder_identity_text(platform::FileIdentity identity)
{
    return std::to_string(identity.device) + ":" + std::to_string(identity.inode);
}

Result<RemovalRequest> removal_request_from_environment()
{
    auto const id
        = base::process_id_text(platform::environment_variable(uninstall_pid_variable).value_or(""));
    if (!id)
        return failure(std::string(uninstall_pid_variable) + " holds no process id");
    auto folder = platform::environment_path(uninstall_path_variable).value_or("");
    // A trailing slash leaves the last name empty: "/games/Tervak/" becomes "/games/Tervak", whose
    // name can then be compared. An empty path stays empty and is refused as not absolute.
    if (!folder.has_filename())
        folder = folder.parent_path();
    if (!folder.is_absolute() || !base::equal_ignoring_ascii_case(folder.filename().string(), "tervak"))
        return failure(std::string(not_install_folder_text));
    auto const identity
        = folder_identity(platform::environment_variable(uninstall_folder_id_variable).value_or(""));
    if (!identity)
        return failure(std::string(uninstall_folder_id_variable) + " holds no folder identity");
    return RemovalRequest { .launcher_id = *id, .install_dir = folder, .install_dir_identity = *identity };
}

void log_to_standard_error(std::string const& line) { std::cerr << line << '\n' << std::flush; }

Result<void> remove_launcher_installation(RemovalRequest const& request, RemovalServices const& services)
{
    TRY(services.wait_for_launcher(request.launcher_id));
    // Starts as unfinished, so a run with zero attempts fails and keeps the registry key.
    Attempt outcome { .end = AttemptEnd::try_again };
    for (int attempt = 0; attempt < services.attempts; ++attempt) {
        // No pause comes before the first attempt: the default of 120 attempts makes at most 119
        // pauses, just under two minutes.
        if (attempt > 0)
            services.sleep(std::chrono::seconds(1));
        outcome = TRY(attempt_removal(request, services, attempt == 0 ? Look::first : Look::again));
        if (outcome.end == AttemptEnd::done)
            break;
    }
    // Each attempt replaces outcome, so only what the last one left is logged; an error inside the
    // loop returns without this log.
    log_what_stayed(outcome.removal, services);
    if (outcome.end == AttemptEnd::try_again)
        return failure("Unable to remove " + request.install_dir.string() + ": " + outcome.cause);
    (void)services.registry->delete_key(uninstall_registry_key);
    return {};
}

void remove_own_program(std::filesystem::path const& program, platform::FileSystem& files)
{
    (void)files.remove_file(program);
    (void)files.remove_folder(program.parent_path());
}

} // namespace tervak::self_management
