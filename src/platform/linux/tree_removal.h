#pragma once

#include "base/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Emptying a folder held open as a descriptor, as `rm --one-file-system`
// would, at any depth.
namespace tervak::platform::linux_backend {

// An entry that an emptying could not take away, with the cause.
struct UnremovedEntry {
    std::filesystem::path below; // its path below the emptied folder
    std::string cause; // "<message> (os error N)"
};

// What an emptying left: each path below the emptied folder.
struct EmptiedFolder {
    // Where another file system is mounted (a bind mount, a second disk, a
    // mounted file): never entered, left with everything it holds.
    std::vector<std::filesystem::path> left_mounts;
    // What could not go; the folders on the way to it stay too.
    std::vector<UnremovedEntry> unremoved;
};

enum class OnFailure {
    stop, // the emptying ends with the first failure, which it answers
    carry_on, // the failure is noted in `unremoved` and the rest goes
};

enum class OwnFolders {
    as_they_are,
    // This user's own folders that lack the owner's read, write or search
    // permission are given it before they are emptied, as a forced removal
    // takes read-only entries.
    opened,
};

struct EmptyingRules {
    OnFailure on_failure = OnFailure::stop;
    OwnFolders own_folders = OwnFolders::as_they_are;
    // An entry directly in the emptied folder that is left as it is.
    std::string_view passed_over {};
};

// Empties the folder open as `folder_fd`. Each subfolder is opened with
// O_NOFOLLOW relative to its parent, so a link swapped in meanwhile makes the
// open fail instead of leading out of the tree; what another file system
// mounts inside is never entered or removed. An entry that is already gone
// counts as removed. Fails with "<message> (os error N)" when the folder
// itself cannot be listed, with the first failure met under OnFailure::stop,
// and with "<path below> was moved while it was being removed" when a folder
// the walk is in leaves its parent meanwhile.
Result<EmptiedFolder> empty_folder(int folder_fd, EmptyingRules const& rules);

// The same for a removal that must take everything: stops at the first
// failure, and a mount left inside fails it with "Device or resource busy (os
// error 16)" once the rest is gone.
Result<void> remove_contents(int folder_fd);

} // namespace tervak::platform::linux_backend
