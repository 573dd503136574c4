/*
 * Writes the embedded removal program to a temporary folder named after this process and starts it
 * detached, so that it can delete the install folder later. The file is checked and made
 * executable before the start, and the target reaches the program through environment variables.
 * If any step after the folder is named fails, that folder is removed again.
 */
#include "self_management/removal_helper.h"

#include "game/file_integrity.h"
#include "platform/current_process.h"
#include "platform/executable_bit.h"
#include "platform/file_system.h"
#include "platform/user_folders.h"
#include "self_management/uninstaller/installation_removal.h"

#include <string>

namespace tervak::self_management {

namespace {

// Only reinterprets the bytes for write_file; the view borrows the image's memory.
std::string_view as_text(std::span<std::byte const> bytes)
{
    return { reinterpret_cast<char const*>(bytes.data()), bytes.size() };
}

Result<std::filesystem::path> write_helper(std::filesystem::path const& folder, ProgramImage const& image)
{
    auto& files = platform::system_file_system();
    // A folder of this id is left from an earlier process of the same id.
    (void)files.remove_tree(folder);
    TRY(files.create_directories(folder));
    auto const helper = folder / removal_helper_file_name;
    TRY(files.write_file(helper, as_text(image.bytes), platform::Durability::synced));
    // Reads the file back from disk, so a damaged write is caught before the program can be
    // started.
    TRY(game::verify_file_sha256(helper, image.sha256));
    TRY(platform::make_program_file(helper));
    return helper;
}

} // namespace

Result<void> start_removal_helper(std::filesystem::path const& install_dir,
    platform::FileIdentity install_dir_identity, ProgramImage const& image, platform::ProcessRunner& runner)
{
    // One value serves twice: it names the folder and tells the helper which process to wait for.
    auto const pid = std::to_string(platform::current_process_id());
    auto const folder = TRY(platform::private_temporary_dir()) / ("uninstall-" + pid);
    // Wrapped in a lambda so that a failing TRY leaves only the lambda, and the clean-up below
    // still runs.
    auto const started = [&]() -> Result<void> {
        platform::ProcessSpec const spec {
            .program = TRY(write_helper(folder, image)),
            .working_folder = install_dir.parent_path(),
            .extra_environment = { { std::string(uninstall_pid_variable), pid },
                { std::string(uninstall_path_variable), install_dir.string() },
                { std::string(uninstall_folder_id_variable), folder_identity_text(install_dir_identity) } },
            // What it leaves on purpose lands in the launcher's log.
            .output = platform::OutputHandling::inherit,
            // It must outlive the launcher, which it waits for.
            .session = platform::SessionHandling::own_session,
        };
        TRY(runner.start(spec));
        return {};
    }();
    // Cleaned up only on failure: after a successful start the helper is running from this folder.
    if (!started)
        (void)platform::system_file_system().remove_tree(folder);
    return started;
}

} // namespace tervak::self_management
