#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>

namespace tervak::platform {

// The bytes that the calling user may still write on the volume holding `path`
// (what GetDiskFreeSpaceExW calls "free bytes available to the caller").
// Fails with "<message> (os error N)".
Result<std::uint64_t> available_space(std::filesystem::path const& path);

// The free-space question as a seam, for tests that need a full or an empty disk.
class FreeSpaceQuery {
public:
    virtual ~FreeSpaceQuery() = default;
    virtual Result<std::uint64_t> available_bytes(std::filesystem::path const& path) const = 0;
};

// Answers with available_space.
FreeSpaceQuery const& system_free_space_query();

} // namespace tervak::platform
