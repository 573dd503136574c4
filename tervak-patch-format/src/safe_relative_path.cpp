#include "tervak-patch-format/safe_relative_path.h"

namespace tervak::patch_format {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_safe(std::string_view path)
{
    if (path.empty() || path.find('\\') != std::string_view::npos || path.front() == '/')
        return false;
    if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':')
        return false;
    bool first = true;
    while (!path.empty()) {
        auto const slash = path.find('/');
        auto const component = path.substr(0, slash);
        if (component == ".." || (first && component == "."))
            return false;
        first = false;
        path = slash == std::string_view::npos ? std::string_view {} : path.substr(slash + 1);
    }
    return true;
}

} // namespace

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
