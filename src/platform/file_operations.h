#pragma once

#include "base/result.h"
#include "platform/file_system.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tervak::platform {

// The step of replace_file_atomically that failed; callers word each step
// their own way.
enum class ReplaceStep {
    write_temporary, // the temporary file is incomplete or absent
    replace_target, // the target stands in the way (a folder, a read-only file); it is unchanged
    finish, // the rename or the flush of the folder failed
};

struct ReplaceFailure {
    ReplaceStep step;
    std::string text; // "<message> (os error N)"
};

// Replaces `target` with `bytes` so that a crash at any moment leaves either the
// old or the new file, never none or a part: the bytes go to `temporary` (same
// folder) and are flushed, the temporary file is renamed over the target, and the
// folder is flushed. The temporary file is left in place after a failure.
std::expected<void, ReplaceFailure> replace_file_atomically(FileSystem& files,
    std::filesystem::path const& target, std::filesystem::path const& temporary, std::string_view bytes);

// The same with the bytes that `content` hands over piece by piece.
std::expected<void, ReplaceFailure> replace_file_atomically(FileSystem& files,
    std::filesystem::path const& target, std::filesystem::path const& temporary,
    FileSystem::FileContent const& content);

// Puts a copy of the program `source` at `target` so that the target is at
// every moment the old file or the whole new one, and nothing that lies at a
// name is written through: the bytes go to `temporary` (same folder), a new
// file made without following a link at that name and never into a file
// that shares its data with another name, are flushed, the file gets the
// mode of an installed program (0755), and it is renamed over the target (a
// link there is replaced, not followed; a folder or a read-only file refuses
// as in replace_file_atomically), and the folder is flushed. A running
// program at the target keeps running from its own file. The temporary file
// is removed after a failure, so a full disk keeps none of it.
std::expected<void, ReplaceFailure> replace_with_program_copy(FileSystem& files,
    std::filesystem::path const& source, std::filesystem::path const& target,
    std::filesystem::path const& temporary);

// A hard link at `destination` to `existing`, or a copy when no link can be made
// (another volume, a file system without links). Fails with the copy's error.
Result<void> link_or_copy(
    FileSystem& files, std::filesystem::path const& existing, std::filesystem::path const& destination);

} // namespace tervak::platform
