/*
 * Writes a desktop entry for a program into the user's desktop folder. The folder comes from
 * user-dirs.dirs in the configuration folder when that names a usable one, and is otherwise
 * "Desktop" in the home folder. write_desktop_shortcut takes its path from desktop_shortcut_path,
 * so both agree on where a given name lives.
 */
#include "platform/desktop_shortcut.h"

#include "platform/desktop_entry.h"
#include "platform/linux/small_files.h"
#include "platform/os_error.h"
#include "platform/user_folders.h"

#include <cerrno>
#include <string>

namespace tervak::platform {

namespace {

// The value of XDG_DESKTOP_DIR in user-dirs.dirs: a line
// XDG_DESKTOP_DIR="$HOME/<path>" or XDG_DESKTOP_DIR="/<path>", with \ escaping
// the next character inside the quotes.
std::optional<std::filesystem::path> desktop_dir_from_user_dirs(
    std::string_view text, std::filesystem::path const& home)
{
    constexpr std::string_view prefix = "XDG_DESKTOP_DIR=\"";
    // Overwritten by each usable line, so the last one wins.
    std::optional<std::filesystem::path> found;
    while (!text.empty()) {
        auto const end = text.find('\n');
        auto line = text.substr(0, end);
        text = end == text.npos ? std::string_view {} : text.substr(end + 1);
        // A blank line gives npos here; the clamp to the line's size then removes all of it
        // instead of running past the end.
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        if (!line.starts_with(prefix))
            continue;
        line.remove_prefix(prefix.size());
        std::string value;
        bool closed = false;
        for (std::size_t index = 0; index < line.size() && !closed; ++index) {
            if (line[index] == '\\' && index + 1 < line.size())
                value += line[++index];
            else if (line[index] == '"')
                closed = true;
            else
                value += line[index];
        }
        // A value without its closing quote is skipped, keeping what an earlier line gave.
        if (!closed)
            continue;
        // "$HOME/" is 6 characters, so "$HOME/Bureau" leaves "Bureau" to join to `home`. Bare
        // "$HOME" has 5, and the min keeps substr within range. Other relative values are ignored.
        if (value.starts_with("$HOME/") || value == "$HOME")
            found = home / value.substr(std::min<std::size_t>(value.size(), 6));
        else if (value.starts_with('/'))
            found = std::filesystem::path(value);
    }
    return found;
}

} // namespace

std::optional<std::filesystem::path> user_desktop_dir()
{
    auto const home = home_dir();
    if (!home)
        return std::nullopt;
    if (auto const config = user_config_dir()) {
        auto const text = linux_backend::read_file_if_present(*config / "user-dirs.dirs");
        if (text && *text) {
            if (auto folder = desktop_dir_from_user_dirs(**text, *home))
                return folder;
        }
    }
    return *home / "Desktop";
}

Result<std::filesystem::path> desktop_shortcut_path(std::string_view name)
{
    auto const folder = user_desktop_dir();
    if (!folder)
        return failure(os_error_text(ENOENT));
    return *folder / (std::string(name) + ".desktop");
}

Result<void> write_desktop_shortcut(std::string_view name, std::filesystem::path const& target)
{
    auto const path = TRY(desktop_shortcut_path(name));
    DesktopEntry entry;
    entry.name = std::string(name);
    // One element only: the program's path, with no arguments.
    entry.exec = { target.native() };
    entry.working_folder = target.parent_path();
    auto const text = TRY(desktop_entry_text(entry));
    auto written = linux_backend::create_folders(path.parent_path());
    // `written` carries an error number from whichever step failed, turned into text once below.
    if (written)
        written = linux_backend::replace_file_with_mode(path, text, 0755);
    if (!written)
        return failure(os_error_text(written.error()));
    return {};
}

} // namespace tervak::platform
