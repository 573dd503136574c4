#pragma once

#include "base/result.h"
#include "platform/file_system.h"

#include <filesystem>

namespace tervak::game {

// Removes whatever is at `path`: a folder with everything in it, a file, or a
// link (the link itself; what it points to is never entered). Nothing there
// is success; an entry that cannot be examined is a failure. Fails with
// "Не удалось удалить <path>: <error>".
Result<void> remove_path(
    std::filesystem::path const& path, platform::FileSystem& files = platform::system_file_system());

} // namespace tervak::game
