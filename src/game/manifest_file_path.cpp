#include "game/manifest_file_path.h"

#include "base/ascii_characters.h"
#include "core/text_trim.h"
#include "tervak-patch-format/safe_relative_path.h"

#include <algorithm>

namespace tervak::game {

namespace {

using base::is_ascii_letter;

} // namespace

std::string normalise_manifest_path(std::string_view manifest_path)
{
    std::string normalised(manifest_path);
    std::ranges::replace(normalised, '\\', '/');
    return normalised;
}

bool is_plain_manifest_path(std::string_view normalised)
{
    if (core::is_blank(normalised))
        return false;
    // A NUL ends the name for the operating system, so the file reached would
    // not be the one this text describes.
    if (normalised.find('\0') != std::string_view::npos)
        return false;
    if (normalised.size() >= 2 && is_ascii_letter(normalised[0]) && normalised[1] == ':')
        return false;
    if (normalised.front() == '/')
        return false;
    // The commit moves whole first components: a game file there would take
    // the update area, or the patch work inside it, along.
    if (patch_format::names_a_reserved_folder(normalised))
        return false;
    bool first = true;
    std::size_t start = 0;
    while (start <= normalised.size()) {
        auto end = normalised.find('/', start);
        if (end == std::string_view::npos)
            end = normalised.size();
        auto const component = normalised.substr(start, end - start);
        if (component == ".." || (first && component == "."))
            return false;
        if (!component.empty())
            first = false;
        start = end + 1;
    }
    return true;
}

std::string comparable_manifest_path(std::string_view manifest_path)
{
    return patch_format::normalised_relative_path(normalise_manifest_path(manifest_path));
}

Result<std::filesystem::path> resolve_manifest_file_path(
    std::filesystem::path const& base, std::string_view manifest_path)
{
    auto normalised = normalise_manifest_path(manifest_path);
    if (!is_plain_manifest_path(normalised))
        return failure("Некорректный путь файла в manifest: " + normalised);
    return base / normalised;
}

} // namespace tervak::game
