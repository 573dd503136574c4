#pragma once

#include "core/result.h"
#include "platform/file_system.h"
#include "platform/free_space.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// Small lookups of the game tree and the disks, each a pure function of its
// arguments and the file system.
namespace tervak::game {

// A game version made safe as a folder name: ASCII letters, digits, "-" and
// "." stay, every other character (each non-ASCII character as a whole)
// becomes one "-". As many characters as the version, all ASCII.
std::string sanitize_version_name(std::string_view version);

// Whether one entry of the update area, or the listing's error for it, holds a
// folder "staging" (links followed). An error, or attributes that cannot be
// read, give false.
bool has_staging_subfolder(
    Result<std::filesystem::path> const& entry, platform::FileSystem& files = platform::system_file_system());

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

} // namespace tervak::game
