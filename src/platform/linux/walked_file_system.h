#pragma once

#include "platform/file_system.h"

#include <filesystem>
#include <memory>

namespace tervak::platform::linux_backend {

// The view of FileSystem::walked_from: folders below `root` opened with
// openat(O_NOFOLLOW | O_DIRECTORY) one name at a time, each refused unless it
// lies on the mount of the folder it was opened from, made with mkdirat when
// missing, and kept open (a bounded number of them: past it, all but `root`
// are let go and opened again by name) until the view is dropped; every
// other path goes to `outside`, which must outlive the view.
std::shared_ptr<FileSystem> walked_file_system(std::filesystem::path const& root, FileSystem& outside);

} // namespace tervak::platform::linux_backend
