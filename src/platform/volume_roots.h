#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace tervak::platform {

// Where to look for the stand-ins of the drive roots C:\ to Z:\.
struct VolumeSearch {
    std::optional<std::filesystem::path> home;
    std::vector<std::filesystem::path> mount_parents; // searched in this order
};

// The search of this user: $HOME, then /media/$USER, /run/media/$USER and /mnt.
VolumeSearch user_volume_search();

// The volume roots in a fixed order: the home folder when it is a folder, then,
// for each mount parent in turn, its subfolders that are mount points (another
// device than the parent) and writable, sorted by name. Nothing fails: a
// folder that cannot be read is skipped.
std::vector<std::filesystem::path> volume_roots(VolumeSearch const& search = user_volume_search());

} // namespace tervak::platform
