#pragma once

#include "base/result.h"
#include "core/persisted_state.h"
#include "platform/file_system.h"
#include "platform/free_space.h"
#include "platform/volume_roots.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Where the game goes: the install folder the player chose (or the default
// one), its game folder "tervak" and the staging area inside it.
namespace tervak::game {

inline constexpr std::string_view game_folder_name = "tervak";

// The best volume so far while the default install folder is chosen: the
// space its user may still write, and its root.
struct BestDrive {
    std::uint64_t free_bytes = 0;
    std::filesystem::path root;

    bool operator==(BestDrive const&) const = default;
};

// The better of `best` and the volume at `root`, which stands in for a drive
// letter's root: a volume that does not answer leaves `best`; one with at least
// as much free space replaces it, so that a tie goes to the later volume.
BestDrive drive_free_space(BestDrive best, std::filesystem::path const& root,
    platform::FreeSpaceQuery const& free_space = platform::system_free_space_query());

// The root with the most space available to the user (a tie goes to the later
// root) joined with "Games" and "Tervak"; when no root answers, the executable
// folder joined with the same. Fails with launcher_exe_dir's text.
Result<std::filesystem::path> default_install_dir(
    platform::FreeSpaceQuery const& free_space = platform::system_free_space_query(),
    platform::VolumeSearch const& search = platform::user_volume_search());

// The stored install folder (when not blank; used as stored) joined with
// "tervak"; without one, the recorded game folder while the game is there
// (recorded_game_folder), else the default install folder joined with
// "tervak". Fails with default_install_dir's text.
Result<std::filesystem::path> resolve_game_dir(core::PersistedState const& state,
    platform::FreeSpaceQuery const& free_space = platform::system_free_space_query(),
    platform::VolumeSearch const& search = platform::user_volume_search());

// The state's `currentPath` while an installation is recorded there (not the
// folder of a local source) and its `executable` (the shipping one when
// none) is found in it; none otherwise.
std::optional<std::filesystem::path> recorded_game_folder(core::PersistedState const& state);

// A folder as the player typed it, made absolute against the working folder
// and lexically normal: the launcher's installed copy and every later
// command run from folders of their own, and must all mean the same place.
// Fails with "<message> (os error N)" when the working folder is unknown.
Result<std::filesystem::path> absolute_folder(std::filesystem::path const& typed);

// The folder unchanged when its last name is "tervak" in any ASCII case,
// otherwise the folder joined with "Tervak". Never fails.
std::filesystem::path with_game_folder_name(std::filesystem::path const& folder);

// Whether one entry of the update area, or the listing's error for it, holds a
// folder "staging" (links followed). An error, or attributes that cannot be
// read, give false.
bool has_staging_subfolder(
    Result<std::filesystem::path> const& entry, platform::FileSystem& files = platform::system_file_system());

// Whether the game folder's staging root holds an entry with a "staging"
// subfolder: an installation left half-done. Never fails.
bool has_pending_update_staging(
    std::filesystem::path const& game_dir, platform::FileSystem& files = platform::system_file_system());

// When the installed game's executable has vanished: clears the installation
// from `state` (changed in place, and saved), removes the installed manifest
// and the update record, and answers true. False when nothing is installed or
// the executable is there. Fails with the save's or a path's text; the fields
// are cleared in memory already then.
Result<bool> forget_missing_installation(
    core::PersistedState& state, platform::FileSystem& files = platform::system_file_system());

// A path as the state and the page store it: text, with whatever cannot
// convert replaced by U+FFFD.
std::string path_text(std::filesystem::path const& path);

} // namespace tervak::game
