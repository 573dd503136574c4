#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The path rules the updater and the launcher share. They read paths as the
// Windows launcher writes them, "\" and "/" both separating components, and
// never ask the file system.
namespace tervak::self_management {

// The path with the part of its last component after the last dot replaced
// by `extension`; a component without a dot, or whose only dot is its first
// character, gets a dot and the extension appended ("Tervak.exe" and
// "exe.previous" give "Tervak.exe.previous", "Tervak" gives "Tervak.exe.previous").
std::filesystem::path replace_extension(std::filesystem::path const& path, std::string_view extension);

// Whether both paths are equal component by component: repeated separators
// and "." components do not count, a drive letter compares without regard to
// case, everything else byte for byte (letter case counts).
bool is_same_path_lexically(std::filesystem::path const& a, std::filesystem::path const& b);

// The last component of a path read the same way, final separators ignored
// ("download" for "x/download/").
std::string_view last_component(std::string_view path);

// The extension of a file name: the text after its last dot, none when the
// name has no dot past its first character ("" for a final dot).
std::optional<std::string_view> extension_of(std::string_view name);

// The names of an update's files, which the launcher, the updater and the
// start that settles a cut-off update must spell alike.

// The backup beside the target: "Tervak.exe.previous".
std::filesystem::path backup_path(std::filesystem::path const& target);

// The failed-update copy beside the target: "Tervak.exe.failed-update".
std::filesystem::path failed_update_path(std::filesystem::path const& target);

// The name of the confirmation marker for the launcher `process_id` that
// started the update: "update-confirmed-<pid>.marker".
std::string confirmation_marker_name(int process_id);

// The process id in the name of a confirmation marker (the launcher that
// started the update); none for another name.
std::optional<int> marker_process_id(std::string_view name);

// The folder part of a path read the same way ("a/b" for "a/b\c"); none when
// the path has a single component.
std::optional<std::filesystem::path> lexical_parent(std::filesystem::path const& path);

} // namespace tervak::self_management
