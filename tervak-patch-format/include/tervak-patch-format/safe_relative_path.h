#pragma once

#include "tervak-patch-format/patch_format_error.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tervak::patch_format {

// Whether the first component of a "/"-separated path names one of the
// folders the launcher keeps in the game folder (".tervak-update",
// ".patch-work"), in any ASCII case: no file of the game may lie there.
bool names_a_reserved_folder(std::string_view path);

// The path with its empty and "." components dropped, so that "a//b",
// "a/./b", "a/b/" and "a/b" give one text: what duplicate checks compare.
std::string normalised_relative_path(std::string_view path);

// Paths in patch documents come from the network and end up joined to folders
// on disk, so they are judged on their text by the Windows rules on every
// platform: not empty, no NUL (the system would read a shorter name), no
// backslash, no leading "/" (root or network share), no drive ("C:" or
// "C:/..."), no leading "." component, no ".." anywhere and no reserved
// folder first. Runs of "/" count as one, a trailing "/" and inner "."
// components are harmless. Fails with `UnsafePath` holding the path as given.
PatchFormatResult<void> check_safe_relative_path(std::string_view path);

// `base` joined with a checked relative path (UTF-8, its "/" kept as they are);
// fails with `UnsafePath` like `check_safe_relative_path`.
PatchFormatResult<std::filesystem::path> join_safe_relative_path(
    std::filesystem::path const& base, std::string_view relative_path);

} // namespace tervak::patch_format
