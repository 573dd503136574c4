#pragma once

#include "base/result.h"
#include "game/game_manifest.h"

#include <string>
#include <string_view>
#include <vector>

// A root is a top-level file or folder of the game tree: the first component of
// a manifest path. An update moves whole roots, never single files.
namespace tervak::game {

// The root a manifest path lies in: the text before its first separator, "/"
// and "\" both counting (empty for a path that starts with one).
std::string_view root_of_path(std::string_view path);

// Whether `name` can stand as one top-level entry of the game folder: not
// empty, valid UTF-8, no separator ("/" or "\"), no NUL, not "." or "..", and
// no drive prefix (an ASCII letter followed by ":").
bool is_plain_root_name(std::string_view name);

// The roots of a manifest in the order of first appearance, each once;
// compared byte for byte, so two spellings that differ in case are two roots.
// Fails with "Некорректный путь файла в manifest: <path>" (the path as the
// manifest has it) for a path whose first component is not a plain name, and
// with "Файловый manifest не содержит игровых файлов" when it lists no file.
Result<std::vector<std::string>> manifest_roots(GameManifest const& manifest);

} // namespace tervak::game
