#pragma once

#include "base/result.h"
#include "platform/process.h"
#include "json/record.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The launcher's entry in the current user's list of installed programs,
// written and read back through the registry tool "reg.exe".
namespace tervak::self_management {

// The entry's key as the tool is given it.
inline constexpr std::string_view uninstall_key_text
    = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TervakLauncher";

// An installed launcher as its entry names it.
struct SystemLauncherInstallation {
    std::string install_dir; // InstallLocation as read
    std::string launcher_path; // InstallLocation joined with "Tervak.exe"
    std::string version; // DisplayVersion, "" when absent

    bool operator==(SystemLauncherInstallation const&) const = default;
};

constexpr auto json_record(std::type_identity<SystemLauncherInstallation>)
{
    using namespace json;
    using S = SystemLauncherInstallation;
    return describe_record<S>("SystemLauncherInstallation", field("installDir", &S::install_dir),
        field("launcherPath", &S::launcher_path), field("version", &S::version));
}

// Runs one prepared registry-tool command and waits for it. Fails with "Unable
// to run Windows installation registration: " and the cause when it cannot
// start, with "Windows installation registration exited with code <N>" when
// it ends with another code than 0.
Result<void> run_registration_command(platform::ProcessSpec const& command, platform::ProcessRunner& runner);

// Writes the entry's eight values, one tool run each, in this order:
// DisplayName, DisplayVersion, Publisher, InstallLocation, DisplayIcon,
// UninstallString (REG_SZ), NoModify, NoRepair (REG_DWORD 1). The first
// failure ends it with run_registration_command's text; the values written
// before it stay.
Result<void> register_uninstall_entry(std::filesystem::path const& install_dir,
    std::filesystem::path const& launcher,
    platform::ProcessRunner& runner = platform::system_process_runner());

// The text of a REG_SZ value in the tool's query output: what follows the
// first "REG_SZ" of the first line that holds one, trimmed; none when that is
// empty or no line holds "REG_SZ".
std::optional<std::string> uninstall_value_from_query_output(std::string_view output);

// The entry's value `name` as text; none for every failure (no tool, no key,
// no value, another type).
std::optional<std::string> query_uninstall_value(
    std::string_view name, platform::ProcessRunner& runner = platform::system_process_runner());

// The installation the entry names, none when it names none or its
// "Tervak.exe" is gone.
std::optional<SystemLauncherInstallation> read_registered_installation(
    platform::ProcessRunner& runner = platform::system_process_runner());

// The registered installation unless it is the running launcher itself (or
// the running launcher's path is unknown). Never fails.
std::optional<SystemLauncherInstallation> get_system_launcher_installation(
    platform::ProcessRunner& runner = platform::system_process_runner());

} // namespace tervak::self_management
