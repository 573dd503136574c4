#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// The few small files that the registry store and its desktop projection
// keep. Failures are the error number, which the registry renders in its own
// form; links are never followed into the target of a write.
namespace tervak::platform::linux_backend {

// The file's bytes, none when it does not exist.
std::expected<std::optional<std::string>, int> read_file_if_present(std::filesystem::path const& path);

// Replaces `target` so that a crash leaves the old or the new file, never a
// part: the bytes go to a hidden temporary file beside it, are flushed and
// given `mode`, the temporary file is renamed over the target and the folder
// is flushed. The folder must exist.
std::expected<void, int> replace_file_with_mode(
    std::filesystem::path const& target, std::string_view bytes, mode_t mode);

// A missing file is no failure.
std::expected<void, int> remove_file_if_present(std::filesystem::path const& path);

// Creates the folder and its missing parents.
std::expected<void, int> create_folders(std::filesystem::path const& folder);

} // namespace tervak::platform::linux_backend
