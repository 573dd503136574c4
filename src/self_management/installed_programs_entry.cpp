/*
 * Writes the launcher's uninstall entry by running reg.exe once per value, and reads it back by
 * parsing the tool's query output. Writing stops at the first failure and reports it, while
 * reading turns failures into an empty optional, so a caller cannot tell an absent entry from a
 * tool that did not run. A value read back passes from the captured output through the REG_SZ
 * parser; the folder it names counts only once the launcher is found there on disk. Nothing is
 * cached between calls.
 */
#include "self_management/installed_programs_entry.h"

#include "base/utf8_validation.h"
#include "core/same_path.h"
#include "platform/executable_path.h"
#include "platform/exit_status_text.h"
#include "platform/file_system.h"
#include "platform/windows_command_line.h"
#include "self_management/launcher_identity.h"

#include <array>
#include <utility>
#include <vector>

namespace tervak::self_management {

namespace {

constexpr std::string_view description = "Windows installation registration";

platform::ProcessSpec registry_tool(std::vector<std::string> arguments, platform::OutputHandling output)
{
    return platform::ProcessSpec {
        .program = "reg.exe", .arguments = std::move(arguments), .output = output
    };
}

platform::ProcessSpec add_command(std::string const& name, std::string const& type, std::string const& data)
{
    // "/f" overwrites an existing value without asking; without it the tool would prompt when the
    // launcher is registered again.
    return registry_tool({ "add", std::string(uninstall_key_text), "/v", name, "/t", type, "/d", data, "/f" },
        platform::OutputHandling::inherit);
}

std::string path_text(std::filesystem::path const& path) { return base::to_utf8_lossy(path.native()); }

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n\v\f";
    auto const first = text.find_first_not_of(blanks);
    // Text of blanks alone has no first character to keep, and substr would throw on npos.
    if (first == text.npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

Result<void> run_registration_command(platform::ProcessSpec const& command, platform::ProcessRunner& runner)
{
    auto const ran = runner.run(command);
    // A failed result means the tool gave no status at all; a tool that ran and ended badly is
    // told apart below by its status.
    if (!ran)
        return failure("Unable to run " + std::string(description) + ": " + ran.error());
    auto const& status = ran->status;
    if (status.success())
        return {};
    if (status.code)
        return failure(std::string(description) + " exited with code " + std::to_string(*status.code));
    return failure(std::string(description) + " ended with " + platform::exit_status_text(status));
}

Result<void> register_uninstall_entry(std::filesystem::path const& install_dir,
    std::filesystem::path const& launcher, platform::ProcessRunner& runner)
{
    auto const launcher_text = path_text(launcher);
    std::array<std::pair<std::string, std::string>, 6> const texts { {
        { "DisplayName", std::string(game_title) },
        { "DisplayVersion", std::string(launcher_version) },
        { "Publisher", std::string(publisher_name) },
        { "InstallLocation", path_text(install_dir) },
        { "DisplayIcon", launcher_text },
        // Quoted by the command-line rules, so that a path with a double
        // quote (possible on Linux) still stays one argument.
        { "UninstallString", platform::windows_quoted_argument(launcher_text) + " --uninstall" },
    } };
    // TRY returns at the first failed write. Calling the function again is enough to complete a
    // partial entry, as each add replaces what is there.
    for (auto const& [name, data] : texts)
        TRY(run_registration_command(add_command(name, "REG_SZ", data), runner));
    for (auto const* name : { "NoModify", "NoRepair" })
        TRY(run_registration_command(add_command(name, "REG_DWORD", "1"), runner));
    return {};
}

std::optional<std::string> uninstall_value_from_query_output(std::string_view output)
{
    // The line views below point into this string, so it has to outlive the loop.
    auto const text = base::to_utf8_lossy(output);
    std::string_view rest = text;
    while (!rest.empty()) {
        auto const end = rest.find('\n');
        auto line = rest.substr(0, end);
        // A last line without a newline is still parsed: end is npos, line takes all that remains,
        // and the emptied rest ends the loop.
        rest = end == rest.npos ? std::string_view {} : rest.substr(end + 1);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        auto const type = line.find("REG_SZ");
        if (type == line.npos)
            continue;
        // 6 is the length of "REG_SZ". In "    DisplayVersion    REG_SZ    1.4.0" the type starts
        // at 22, so the text from 28 on is trimmed to "1.4.0"; blanks inside a value, as in a
        // folder name, stay.
        auto const value = trimmed(line.substr(type + 6));
        if (value.empty())
            return std::nullopt;
        return std::string(value);
    }
    return std::nullopt;
}

std::optional<std::string> query_uninstall_value(std::string_view name, platform::ProcessRunner& runner)
{
    auto const ran
        = runner.run(registry_tool({ "query", std::string(uninstall_key_text), "/v", std::string(name) },
            platform::OutputHandling::capture));
    if (!ran || !ran->status.success())
        return std::nullopt;
    return uninstall_value_from_query_output(ran->standard_output);
}

std::optional<SystemLauncherInstallation> read_registered_installation(platform::ProcessRunner& runner)
{
    auto install_dir = query_uninstall_value("InstallLocation", runner);
    if (!install_dir)
        return std::nullopt;
    auto const launcher = std::filesystem::path(*install_dir) / "Tervak.exe";
    // Links are followed, so a link counts when it leads to a regular file.
    auto const status = platform::system_file_system().status(launcher, platform::LinkHandling::follow);
    if (!status || status->type != platform::FileType::regular)
        return std::nullopt;
    // A missing version does not discard the installation; only the folder and the program in it
    // are required.
    auto version = query_uninstall_value("DisplayVersion", runner).value_or("");
    return SystemLauncherInstallation { std::move(*install_dir), path_text(launcher), std::move(version) };
}

std::optional<SystemLauncherInstallation> get_system_launcher_installation(platform::ProcessRunner& runner)
{
    auto installation = read_registered_installation(runner);
    if (!installation)
        return std::nullopt;
    auto const running = platform::current_executable_path();
    // With the running path unknown, the entry could be this very launcher, so it is treated as
    // such.
    if (!running || core::is_same_path(*running, installation->launcher_path))
        return std::nullopt;
    return installation;
}

} // namespace tervak::self_management
