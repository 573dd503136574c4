#pragma once

#include "base/result.h"

#include <filesystem>
#include <string>
#include <string_view>

// Manifest paths come from the network. Every game file is read, written,
// linked, measured or deleted only through `resolve_manifest_file_path`, which
// refuses anything that could name a place outside the base folder.
namespace tervak::game {

// The manifest path with every "\" turned into "/", all else unchanged.
std::string normalise_manifest_path(std::string_view manifest_path);

// Whether a normalised path is a relative path of plain names by the Windows
// rules, judged on the text alone whatever the host: not blank, no drive
// prefix ("C:"), no leading separator (rooted, a share or a device path), no
// "." as the first component, no ".." anywhere, no NUL character and no
// folder the launcher keeps in the game folder (".tervak-update",
// ".patch-work", any ASCII case) as the first component. Empty pieces
// ("a//b"), a trailing "/" and "." after the first component pass.
bool is_plain_manifest_path(std::string_view normalised);

// The manifest path as duplicate checks compare it: normalised, its empty and
// "." components dropped, letter case kept; "a\\b", "a//b", "a/./b" and
// "a/b" give one text.
std::string comparable_manifest_path(std::string_view manifest_path);

// `base` joined with the normalised path, its text unchanged. Fails with
// "Некорректный путь файла в manifest: " followed by the normalised path when
// `is_plain_manifest_path` refuses it. Touches no file.
Result<std::filesystem::path> resolve_manifest_file_path(
    std::filesystem::path const& base, std::string_view manifest_path);

} // namespace tervak::game
