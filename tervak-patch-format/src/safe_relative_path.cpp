/*
 * Judges relative paths on their text alone, without asking the disk, and joins accepted ones to a
 * folder. The rules sit in is_safe; check_safe_relative_path turns its answer into an error, and
 * the join runs that check before it builds a path. Normalising judges nothing and keeps "..", so
 * it does not replace the check.
 */
#include "tervak-patch-format/safe_relative_path.h"

#include "base/ascii_case.h"

#include <array>

namespace tervak::patch_format {

namespace {

constexpr std::array<std::string_view, 2> reserved_folder_names { ".tervak-update", ".patch-work" };

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_safe(std::string_view path)
{
    if (path.empty() || path.find('\\') != std::string_view::npos || path.front() == '/')
        return false;
    // Looking at the first component is enough, because a leading "/" or ".", which could hide a
    // reserved folder behind it, is refused too.
    if (path.find('\0') != std::string_view::npos || names_a_reserved_folder(path))
        return false;
    if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':')
        return false;
    bool first = true;
    while (!path.empty()) {
        auto const slash = path.find('/');
        auto const component = path.substr(0, slash);
        // Whole components are compared: "a/../b" and "./a" fail, while "a/./b" and "a..b" pass.
        if (component == ".." || (first && component == "."))
            return false;
        first = false;
        // The last component needs its own case: npos + 1 wraps to 0, and the loop would start
        // over on the same text for ever.
        path = slash == std::string_view::npos ? std::string_view {} : path.substr(slash + 1);
    }
    return true;
}

} // namespace

// ".Patch-Work/x" is reserved; ".patch-work2/x" and "a/.patch-work" are not.
bool names_a_reserved_folder(std::string_view path)
{
    auto const first = path.substr(0, path.find('/'));
    return std::ranges::any_of(reserved_folder_names,
        [first](std::string_view name) { return base::equal_ignoring_ascii_case(first, name); });
}

std::string normalised_relative_path(std::string_view path)
{
    std::string normalised;
    normalised.reserve(path.size());
    while (!path.empty()) {
        auto const slash = path.find('/');
        auto const component = path.substr(0, slash);
        if (!component.empty() && component != ".") {
            // The separator goes in only between kept components: "a//./b/" gives "a/b", and "."
            // alone gives an empty text.
            if (!normalised.empty())
                normalised += '/';
            normalised += component;
        }
        path = slash == std::string_view::npos ? std::string_view {} : path.substr(slash + 1);
    }
    return normalised;
}

PatchFormatResult<void> check_safe_relative_path(std::string_view path)
{
    if (!is_safe(path))
        return std::unexpected<PatchFormatError>(UnsafePath { std::string(path) });
    return {};
}

PatchFormatResult<std::filesystem::path> join_safe_relative_path(
    std::filesystem::path const& base, std::string_view relative_path)
{
    if (auto checked = check_safe_relative_path(relative_path); !checked)
        return std::unexpected(std::move(checked).error());
    // Built from char8_t so the text is taken as UTF-8 whatever the locale.
    return base / std::filesystem::path(std::u8string(relative_path.begin(), relative_path.end()));
}

} // namespace tervak::patch_format
