#pragma once

#include "base/result.h"
#include "platform/file_system.h"

#include <filesystem>
#include <string_view>

// How the launcher knows its own files. A downloaded launcher often sits in a
// folder the player uses for other things, where a folder "launcher",
// "downloads" or "webview" may be the player's own: the launcher moves and
// removes only what it recognises as its own.
namespace tervak::core {

// The file the launcher puts into a data folder it makes itself. A folder with
// it is the launcher's through and through; one without it (the player's, or
// one made by an earlier release) holds the launcher's files among others.
inline constexpr std::string_view data_folder_mark_name = ".tervak-data-folder";

// Makes a launcher data folder, with its missing parents, its owner's only
// (0700), and marks it as the launcher's own when this call made it. A folder
// already there is left as it is, whoever made it. A mark that cannot be
// written only leaves the folder unmarked. Fails with the file system's text
// of the failed creation.
Result<void> create_data_folder(
    std::filesystem::path const& folder, platform::FileSystem& files = platform::system_file_system());

// Whether the name that older releases kept beside the executable ("state.json",
// "downloads", "webview", "launcher-config.json") is recognisably the
// launcher's at `path`: a state or configuration that reads as the launcher's
// record and holds at least one of its keys, a downloads folder that holds
// nothing but the launcher's downloads, a web-view folder that holds nothing
// but what a web view keeps there. Anything that cannot be read is not.
bool is_own_legacy_entry(
    std::string_view name, std::filesystem::path const& path, platform::FileSystem& files);

// Removes a data folder the launcher no longer uses. A folder it made goes
// with everything in it. From any other, only the launcher's own entries go
// (the state and its configuration, the game records, the debug-QA logs, the
// updater and its markers, the web view's and the Wine prefix's folders, the
// launcher's downloads), and the folder itself once nothing else is left.
// Never fails: what cannot be removed stays.
void remove_data_folder(
    std::filesystem::path const& folder, platform::FileSystem& files = platform::system_file_system());

} // namespace tervak::core
