/*
 * Installs a newer launcher: checks the saved switches and the manifest, downloads the installer
 * beside the executable, starts it and asks the application to exit. The extension taken from the
 * download address goes into the file name, and start_installer later reads it from there to
 * choose between the MSI and the updater route. A process-wide flag admits one install at a time.
 */
#include "self_management/install_launcher_update.h"

#include "base/ascii_case.h"
#include "core/data_folder.h"
#include "core/launcher_flags.h"
#include "self_management/check_launcher_update.h"
#include "self_management/updater/update_paths.h"
#include "self_management/updater_start.h"

#include <algorithm>

namespace tervak::self_management {

namespace {

bool forbidden_in_file_name(char character)
{
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
    // characters without this cast.
    auto const code = static_cast<unsigned char>(character);
    return code < 0x20 || code == 0x7F
        || std::string_view("\\/:*?\"<>|").find(character) != std::string_view::npos;
}

// Clears the flag on every way out but success.
class InstallFlag {
public:
    InstallFlag() = default;
    InstallFlag(InstallFlag const&) = delete;
    InstallFlag& operator=(InstallFlag const&) = delete;
    ~InstallFlag()
    {
        if (!m_kept)
            core::LAUNCHER_UPDATE_IN_PROGRESS.store(false);
    }
    void keep() { m_kept = true; }

private:
    bool m_kept = false;
};

Result<void> start_installer(std::filesystem::path const& destination, LauncherUpdateServices const& services)
{
    auto const extension = base::to_ascii_lower(extension_of(destination.filename().string()).value_or(""));
    if (extension == "msi")
        return run_msi_update(destination, *services.processes);
    if (extension == "exe") {
        // Copied because the services are const; both routes then use the same process runner.
        auto successor = services.successor;
        successor.processes = services.processes;
        return run_self_updater(destination, services.updater, successor);
    }
    return failure("Неподдерживаемый формат обновления лаунчера: ." + extension);
}

} // namespace

std::string download_extension(std::string_view download_url)
{
    // Cutting the query first keeps its dots and slashes out of the name: a/setup.msi?v=1.2
    // becomes a/setup.msi.
    auto const path = download_url.substr(0, download_url.find('?'));
    return std::string(extension_of(last_component(path)).value_or("exe"));
}

std::string launcher_download_file_name(std::string_view version, std::string_view extension)
{
    std::string name = "tervak-launcher-setup-";
    // Version 1.2/3 with extension msi gives tervak-launcher-setup-1.2-3.msi.
    for (char const character : version)
        name.push_back(forbidden_in_file_name(character) ? '-' : character);
    return name + "." + std::string(extension);
}

Result<LauncherUpdateStatus> install_launcher_update(LauncherUpdateServices const& services)
{
    if (auto const switched_off = TRY(update_checks_switched_off()))
        return *switched_off;
    auto const manifest
        = TRY(fetch_launcher_update_manifest(launcher_update_manifest_url(), services.download.client));
    auto status = status_for_manifest(manifest);
    if (!status.update_available)
        return status;

    // Two installs would write the same files and start two updaters.
    if (core::LAUNCHER_UPDATE_IN_PROGRESS.exchange(true))
        return failure(std::string(launcher_update_running_text));
    // Made only after the exchange succeeded, so a refused call cannot clear the running install's
    // flag.
    InstallFlag flag;
    auto const extension = download_extension(manifest.download_url);
    auto const exe_dir = TRY(core::launcher_exe_dir());
    auto const destination = exe_dir / "launcher" / "downloads"
        / launcher_download_file_name(manifest.launcher_version, extension);
    TRY(download_launcher_update(
        manifest.download_url, expected_installer_digest(manifest), destination, services.download));
    TRY(start_installer(destination, services));

    // The flag stays set while the application ends, so no second install can begin.
    flag.keep();
    if (services.request_exit)
        services.request_exit(0);
    status.message = std::string(launcher_update_started_message);
    return status;
}

} // namespace tervak::self_management
