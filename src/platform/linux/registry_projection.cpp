/*
 * Turns registry keys into Linux desktop integration: URL handlers, autostart entries,
 * installed-program entries and default applications. project_registry only computes; it routes
 * keys by path to the project_ functions, which append files and defaults to one DesktopProjection
 * or skip a key that lacks what they need. apply_projection then compares the projection from
 * before a change with the one after it and updates the disk. Both should be made with the same
 * folders, since files are matched by path.
 */
#include "platform/linux/registry_projection.h"

#include "base/ascii_characters.h"
#include "platform/desktop_entry.h"
#include "platform/linux/mimeapps_list.h"
#include "platform/linux/registry_error.h"
#include "platform/linux/small_files.h"
#include "platform/windows_command_line.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace tervak::platform::linux_backend {

namespace {

// The Classes and Uninstall prefixes end in a separator because a child name follows them; the Run
// key is compared whole.
constexpr std::string_view classes_key = "Software\\Classes\\";
constexpr std::string_view run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::string_view uninstall_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

using base::is_ascii_digit;
using base::is_ascii_letter;

// The part of `path` after `prefix` when it is one key name, else none.
std::optional<std::string_view> direct_child(std::string_view path, std::string_view prefix)
{
    // An equal length is refused too, so the child name returned has at least one character.
    if (path.size() <= prefix.size() || !equal_ignoring_ascii_case(path.substr(0, prefix.size()), prefix))
        return std::nullopt;
    auto const rest = path.substr(prefix.size());
    if (rest.find('\\') != rest.npos)
        return std::nullopt;
    return rest;
}

// A URL scheme by its grammar: a letter, then letters, digits, "+", "-", ".".
bool is_scheme(std::string_view name)
{
    return !name.empty() && is_ascii_letter(name.front()) && std::ranges::all_of(name, [](char c) {
        return is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
    });
}

// A name that becomes part of a file name as it is: nothing that could
// leave the folder or hide the file.
bool is_file_name_part(std::string_view name)
{
    return !name.empty() && name.front() != '.' && std::ranges::all_of(name, [](char c) {
        return is_ascii_letter(c) || is_ascii_digit(c) || c == '.' || c == '_' || c == '-';
    });
}

std::string lower_ascii(std::string_view text)
{
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(),
        [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

// Keeps each argument as plain text; unlike in project_scheme, a "%1" here is not turned into a
// field code.
std::vector<ExecArgument> literal_arguments(std::vector<std::string> const& arguments)
{
    return { arguments.begin(), arguments.end() };
}

Result<std::string> entry_text(DesktopEntry const& entry)
{
    auto text = desktop_entry_text(entry);
    if (!text)
        return failure(registry_error_text(text.error(), registry_invalid_parameter));
    return text;
}

std::string key_path(StoredKey const& key, std::string_view below)
{
    return key.path + "\\" + std::string(below);
}

// A class counts as a URL scheme when it holds a "URL Protocol" value, whatever its data. Other
// classes, and a scheme whose open command yields no arguments, are skipped without an error.
Result<void> project_scheme(RegistryDocument const& document, StoredKey const& key, std::string_view scheme,
    ProjectionFolders const& folders, DesktopProjection& projection)
{
    if (!is_scheme(scheme) || find_value(key, "URL Protocol") == nullptr)
        return {};
    auto const command = text_value(document.find_key(key_path(key, "shell\\open\\command")), "");
    auto const arguments = split_windows_command_line(command.value_or(""));
    if (arguments.empty())
        return {};
    DesktopEntry entry;
    // The first text found wins: the class's FriendlyTypeName, then ApplicationName in its
    // Application subkey, then the scheme itself. An empty text counts as found.
    entry.name
        = text_value(&key, "FriendlyTypeName")
              .or_else([&] {
                  return text_value(document.find_key(key_path(key, "Application")), "ApplicationName");
              })
              .value_or(std::string(scheme));
    // Only an argument that is exactly "%1" becomes the URL field code; "--url=%1" stays literal.
    for (auto const& argument : arguments)
        entry.exec.push_back(argument == "%1" ? ExecArgument(UrlFieldCode {}) : ExecArgument(argument));
    // "MyApp" gives x-scheme-handler/myapp and tervak-url-myapp.desktop, so the case of the key
    // affects neither name.
    auto const mime_type = "x-scheme-handler/" + lower_ascii(scheme);
    entry.mime_types = { mime_type };
    entry.hidden_from_menus = true;
    auto const desktop_id = "tervak-url-" + lower_ascii(scheme) + ".desktop";
    // The text first: a failure must not leave a half-built file record behind.
    auto text = TRY(entry_text(entry));
    projection.files.push_back({ folders.applications / desktop_id, std::move(text) });
    projection.defaults.push_back({ mime_type, desktop_id });
    return {};
}

Result<void> project_run_values(
    StoredKey const& key, ProjectionFolders const& folders, DesktopProjection& projection)
{
    // An unsuitable value is skipped and the rest still go on, but an entry that cannot be turned
    // into text fails the whole projection.
    for (auto const& value : key.values) {
        auto const* command = std::get_if<std::string>(&value.data);
        if (command == nullptr || !is_file_name_part(value.name))
            continue;
        auto const arguments = split_windows_command_line(*command);
        if (arguments.empty())
            continue;
        DesktopEntry entry;
        entry.name = value.name;
        entry.exec = literal_arguments(arguments);
        entry.extra_keys = { { "X-GNOME-Autostart-enabled", "true" } };
        auto text = TRY(entry_text(entry));
        projection.files.push_back({ folders.autostart / (value.name + ".desktop"), std::move(text) });
    }
    return {};
}

// Needs a display name and an uninstall command, as the entry offers uninstalling as an action.
Result<void> project_installed_program(StoredKey const& key, std::string_view name,
    ProjectionFolders const& folders, DesktopProjection& projection)
{
    auto const display_name = text_value(&key, "DisplayName");
    auto const uninstall = split_windows_command_line(text_value(&key, "UninstallString").value_or(""));
    if (!is_file_name_part(name) || !display_name || uninstall.empty())
        return {};
    DesktopEntry entry;
    entry.name = *display_name;
    // DisplayIcon's text is used whole as the program to start; without it the entry starts the
    // first word of the uninstall command.
    auto const program = text_value(&key, "DisplayIcon").value_or("");
    entry.exec = { program.empty() ? uninstall.front() : program };
    if (auto const folder = text_value(&key, "InstallLocation"); folder && !folder->empty())
        entry.working_folder = *folder;
    for (auto const* extra : { "DisplayVersion", "Publisher" }) {
        if (auto const text = text_value(&key, extra))
            entry.extra_keys.emplace_back(std::string("X-Tervak-") + extra, *text);
    }
    entry.actions = { DesktopAction { "uninstall", "Удалить", literal_arguments(uninstall) } };
    auto const file = folders.applications / ("tervak-installed-" + std::string(name) + ".desktop");
    auto text = TRY(entry_text(entry));
    projection.files.push_back({ file, std::move(text) });
    return {};
}

Result<void> write_if_changed(ProjectedFile const& file)
{
    // Only the text is compared, so a differing mode alone causes no write. A failed read falls
    // through to the write, which reports its own error if it fails too.
    auto const present = read_file_if_present(file.path);
    if (present && *present == file.text)
        return {};
    auto written = create_folders(file.path.parent_path());
    if (written)
        written = replace_file_with_mode(file.path, file.text, file.mode);
    if (!written)
        return failure(registry_os_error_text(written.error()));
    return {};
}

Result<void> update_defaults(
    DesktopProjection const& before, DesktopProjection const& after, ProjectionFolders const& folders)
{
    if (before.defaults.empty() && after.defaults.empty())
        return {};
    auto const present = read_file_if_present(folders.mimeapps_list);
    // An unreadable list must stop here; taking it as empty would replace the other defaults it
    // holds. An absent one does start as empty text.
    if (!present)
        return failure(registry_os_error_text(present.error()));
    auto const original = present->value_or("");
    auto text = original;
    for (auto const& old : before.defaults) {
        // The pair is compared whole, so a default is withdrawn when its type or its entry
        // changed, before the wanted ones are set.
        if (std::ranges::find(after.defaults, old) == after.defaults.end())
            text = without_default_application(text, old.mime_type, old.desktop_id);
    }
    for (auto const& wanted : after.defaults)
        text = with_default_application(text, wanted.mime_type, wanted.desktop_id);
    if (text == original)
        return {};
    return write_if_changed({ folders.mimeapps_list, text, 0644 });
}

} // namespace

Result<DesktopProjection> project_registry(RegistryDocument const& document, ProjectionFolders const& folders)
{
    DesktopProjection projection;
    for (auto const& key : document.keys()) {
        // Deeper class keys such as Software\Classes\myapp\shell are not direct children and match
        // no branch; project_scheme reads what it needs from them through document.
        if (auto const scheme = direct_child(key.path, classes_key))
            TRY(project_scheme(document, key, *scheme, folders, projection));
        else if (equal_ignoring_ascii_case(key.path, run_key))
            TRY(project_run_values(key, folders, projection));
        else if (auto const name = direct_child(key.path, uninstall_key))
            TRY(project_installed_program(key, *name, folders, projection));
    }
    return projection;
}

Result<void> apply_projection(
    DesktopProjection const& before, DesktopProjection const& after, ProjectionFolders const& folders)
{
    // Stale files go first; a path that is still wanted is left for the write below, which
    // replaces it only if its text differs. A failure returns at once, and nothing here undoes the
    // steps already taken.
    for (auto const& old : before.files) {
        bool const still_wanted = std::ranges::any_of(
            after.files, [&](ProjectedFile const& file) { return file.path == old.path; });
        if (still_wanted)
            continue;
        if (auto removed = remove_file_if_present(old.path); !removed)
            return failure(registry_os_error_text(removed.error()));
    }
    for (auto const& file : after.files)
        TRY(write_if_changed(file));
    // Defaults are set once every entry they name is in place.
    return update_defaults(before, after, folders);
}

} // namespace tervak::platform::linux_backend
