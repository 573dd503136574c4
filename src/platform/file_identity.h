#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>

namespace tervak::platform {

// Which file a name led to when it was looked at. The same device and inode
// is the same file, whatever it is called by now.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(FileIdentity const&) const = default;
};

// The identity of what `path` names, links followed. Fails with
// "<message> (os error N)".
Result<FileIdentity> file_identity(std::filesystem::path const& path);

} // namespace tervak::platform
