#include "platform/autostart_entry.h"

#include "platform/file_operations.h"
#include "platform/os_error.h"
#include "platform/user_folders.h"

#include <cerrno>

namespace tervak::platform {

namespace {

Result<std::filesystem::path> autostart_folder()
{
    auto const config = user_config_dir();
    if (!config)
        return failure(os_error_text(ENOENT));
    return *config / "autostart";
}

// One argument of an Exec line: always quoted, with the characters the
// specification reserves inside quotes escaped, and "%" doubled so that it is
// never read as a field code. The string-value escape of the key file format
// then doubles each backslash once more.
std::string quoted_argument(std::string const& argument)
{
    std::string quoted = "\"";
    for (char const c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string escaped;
    for (char const c : quoted) {
        if (c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

} // namespace

std::string desktop_entry_exec_line(
    std::filesystem::path const& program, std::vector<std::string> const& arguments)
{
    std::string line = quoted_argument(program.native());
    for (auto const& argument : arguments)
        line += ' ' + quoted_argument(argument);
    return line;
}

Result<void> write_autostart_entry(
    std::string const& name, std::filesystem::path const& program, std::vector<std::string> const& arguments)
{
    auto const folder = TRY(autostart_folder());
    auto& files = system_file_system();
    TRY(files.create_directories(folder));
    std::string const entry = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec="
        + desktop_entry_exec_line(program, arguments) + "\nX-GNOME-Autostart-enabled=true\nTerminal=false\n";
    auto const target = folder / (name + ".desktop");
    auto replaced = replace_file_atomically(files, target, folder / (name + ".desktop.tmp"), entry);
    if (!replaced)
        return failure(replaced.error().text);
    return {};
}

Result<void> remove_autostart_entry(std::string const& name)
{
    auto const folder = TRY(autostart_folder());
    auto& files = system_file_system();
    auto const target = folder / (name + ".desktop");
    auto const status = TRY(files.status(target, LinkHandling::no_follow));
    if (status.type == FileType::not_found)
        return {};
    return files.remove_file(target);
}

} // namespace tervak::platform
