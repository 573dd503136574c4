#pragma once

#include "base/result.h"
#include "platform/file_identity.h"
#include "platform/process.h"
#include "self_management/program_image.h"

#include <filesystem>
#include <string_view>

// The removal helper, the small program that deletes the launcher's install
// folder once the launcher has ended (a running program's folder cannot go
// while it runs).
namespace tervak::self_management {

inline constexpr std::string_view removal_helper_file_name = "TervakUninstaller.exe";

// The removal helper built into the launcher, with the digest taken when it
// was embedded.
ProgramImage embedded_removal_helper_image();

// Writes `image` as "TervakUninstaller.exe" into a fresh folder
// "uninstall-<pid>" of the per-user private temporary folder, checks it, and
// starts it in a session of its own, with this process's standard streams, in
// the install folder's parent, told this process's id, `install_dir` and the
// identity of the folder that was checked through TERVAK_UNINSTALL_PID,
// TERVAK_UNINSTALL_PATH and TERVAK_UNINSTALL_FOLDER_ID. Does not wait for it.
// Fails with the private folder's text, "<message> (os error N)", or the
// digest check's text; a helper that was written but not started is deleted.
Result<void> start_removal_helper(std::filesystem::path const& install_dir,
    platform::FileIdentity install_dir_identity, ProgramImage const& image = embedded_removal_helper_image(),
    platform::ProcessRunner& runner = platform::system_process_runner());

} // namespace tervak::self_management
