/*
 * Cuts each manifest path down to its first component, fails for the whole manifest when one of
 * these is not a plain name, and collects the distinct ones in order of appearance.
 */
#include "game/manifest_roots.h"

#include "base/ascii_characters.h"
#include "base/utf8_validation.h"

#include <algorithm>

namespace tervak::game {

using base::is_ascii_letter;

std::string_view root_of_path(std::string_view path) { return path.substr(0, path.find_first_of("/\\")); }

bool is_plain_root_name(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // The explicit length 3 keeps the NUL in the searched set; a view made from the bare literal
    // would end before it.
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return false;
    if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':')
        return false;
    return base::is_valid_utf8(name);
}

Result<std::vector<std::string>> manifest_roots(GameManifest const& manifest)
{
    std::vector<std::string> roots;
    for (auto const& file : manifest.files) {
        auto const root = root_of_path(file.path);
        if (!is_plain_root_name(root))
            return failure("Некорректный путь файла в manifest: " + file.path);
        // A linear search keeps the order of appearance: "bin/a", "data/b", "bin/c" give "bin",
        // "data".
        if (std::ranges::find(roots, root) == roots.end())
            roots.emplace_back(root);
    }
    if (roots.empty())
        return failure("Файловый manifest не содержит игровых файлов");
    return roots;
}

} // namespace tervak::game
