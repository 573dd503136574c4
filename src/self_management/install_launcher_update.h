#pragma once

#include "base/result.h"
#include "platform/process.h"
#include "self_management/embedded_updater.h"
#include "self_management/launcher_update_download.h"
#include "self_management/launcher_update_status.h"
#include "self_management/successor_start.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tervak::self_management {

inline constexpr std::string_view launcher_update_running_text = "Обновление лаунчера уже выполняется";

// What an install uses of the running application; tests bring their own
// client authority, sleeper, updater image and process runner.
struct LauncherUpdateServices {
    LauncherDownloadSettings download {};
    ProgramImage updater = embedded_updater_image();
    platform::ProcessRunner* processes = &platform::system_process_runner();
    // Asks the application to end with this exit code once the installer runs.
    std::function<void(int exit_code)> request_exit {};
    // How the single-instance channel goes to the updater; its runner is
    // `processes`.
    SuccessorStart successor {};
};

// The extension of the download address's last path component, the query cut
// off, "\" and "/" both separating, letter case kept: "MSI" for
// ".../setup.MSI?x", "" for a final dot, "exe" when there is none.
std::string download_extension(std::string_view download_url);

// "tervak-launcher-setup-<version>.<extension>", every character a Windows
// file name cannot hold replaced by "-" so the name stays in its folder.
std::string launcher_download_file_name(std::string_view version, std::string_view extension);

// Brings the launcher to the version the manifest offers: checks as
// check_launcher_update does, then sets LAUNCHER_UPDATE_IN_PROGRESS, downloads
// into "launcher/downloads", starts the MSI installer or the updater, asks the
// application to end and answers "Обновление лаунчера запущено". Every later
// failure clears the flag again. A call while another install holds the flag
// fails with "Обновление лаунчера уже выполняется" and leaves it set. Fails
// otherwise with the texts of the state, the manifest, launcher_exe_dir, the
// download, "Неподдерживаемый формат обновления лаунчера: .<extension>" and
// the starts.
Result<LauncherUpdateStatus> install_launcher_update(LauncherUpdateServices const& services = {});

} // namespace tervak::self_management
