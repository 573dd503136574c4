#pragma once

#include "platform/file_system.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which file below a game folder is the game. Game trees do not all sit at the
// same depth below the folder the launcher knows, so every lookup tries a name
// as given and shifted by one or two levels of the top folder "Tervak".
namespace tervak::game {

// The default `executable` of a manifest and of the persisted state, and what
// the state's `executable` is reset to when an installation is forgotten.
constexpr std::string_view shipping_executable_path()
{
    return "Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe";
}

// The executable of older game builds, looked for when the shipping one is absent.
constexpr std::string_view second_known_executable_path()
{
    return "Tervak/Tervak/Binaries/Win64/Tervak.exe";
}

// A game executable found on disk: the folder joined with the matching
// relative name, and that name with "/" separators.
struct FoundExecutable {
    std::filesystem::path full_path;
    std::string relative_name;

    bool operator==(FoundExecutable const&) const = default;
};

// The relative names to try for `name` (its "\" already turned into "/"), in
// the order they are tried: the name; then the name one "Tervak/" shallower,
// or, when it has no "Tervak/" in front, one and two levels deeper.
std::vector<std::string> game_executable_candidates(std::string const& name);

// The first candidate that names an existing regular file (links followed)
// below `folder`; a candidate that cannot be examined counts as missing.
std::optional<FoundExecutable> first_existing_candidate(std::vector<std::string> const& candidates,
    std::filesystem::path const& folder, platform::FileSystem& files = platform::system_file_system());

// Finds the executable `name` below `folder`, trying the shifted candidates.
// The name comes from a downloaded manifest or the state file: a name that
// could reach outside the folder (rooted, a drive, "..", a leading ".", a NUL)
// finds nothing. None when no candidate exists.
std::optional<FoundExecutable> resolve_game_path(std::filesystem::path const& folder, std::string_view name,
    platform::FileSystem& files = platform::system_file_system());

// The shipping executable below `folder`, else the second known one.
std::optional<FoundExecutable> find_game_executable(
    std::filesystem::path const& folder, platform::FileSystem& files = platform::system_file_system());

// The key under which a game launch records the first start in a folder:
// `current_path` when present, else `install_dir`; trimmed, ASCII capitals made
// small. None when neither is present or the chosen one is blank (a blank
// `current_path` does not fall through to `install_dir`).
std::optional<std::string> first_run_folder_key(
    std::optional<std::string> const& current_path, std::optional<std::string> const& install_dir);

} // namespace tervak::game
