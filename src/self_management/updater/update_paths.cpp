/*
 * Handles paths purely as text, taking both slashes as separators on every platform and never
 * asking the disk. The editing functions cut a string at its last separator or last dot, while the
 * comparison splits both paths into component lists and compares those. The backup and
 * failed-update names both go through one extension rule, and the marker name is built and read
 * back from the same prefix and suffix, so the two directions stay in step. Nothing keeps state,
 * so calls may come in any order.
 */
#include "self_management/updater/update_paths.h"

#include "base/decimal_text.h"

#include <string>
#include <vector>

namespace tervak::self_management {

namespace {

constexpr std::string_view marker_prefix = "update-confirmed-";
constexpr std::string_view marker_suffix = ".marker";

bool is_separator(char character) { return character == '/' || character == '\\'; }

std::size_t last_separator(std::string const& text) { return text.find_last_of("/\\"); }

// `rooted` keeps "/a" and "a" apart, whose component lists are equal.
struct LexicalPath {
    bool rooted = false;
    std::vector<std::string> components;
};

bool is_drive(std::string const& component)
{
    return component.size() == 2 && component[1] == ':'
        && ((component[0] >= 'a' && component[0] <= 'z') || (component[0] >= 'A' && component[0] <= 'Z'));
}

// Empty and "." components are dropped, so "c:\x\.\y//" becomes "C:", "x", "y". A ".." is kept as
// an ordinary component: "a/../b" does not equal "b".
LexicalPath split(std::string const& text)
{
    LexicalPath path;
    path.rooted = !text.empty() && is_separator(text.front());
    std::string current;
    auto const finish = [&] {
        if (!current.empty() && current != ".")
            path.components.push_back(current);
        current.clear();
    };
    for (char const character : text) {
        if (is_separator(character))
            finish();
        else
            current.push_back(character);
    }
    // The last component has no separator after it, so it must be finished here.
    finish();
    if (!path.components.empty() && is_drive(path.components.front())) {
        auto& drive = path.components.front();
        if (drive[0] >= 'a' && drive[0] <= 'z')
            drive[0] = static_cast<char>(drive[0] - 'a' + 'A');
    }
    return path;
}

} // namespace

std::string_view last_component(std::string_view path)
{
    while (!path.empty() && is_separator(path.back()))
        path.remove_suffix(1);
    auto const separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::optional<std::string_view> extension_of(std::string_view name)
{
    auto const dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return name.substr(dot + 1);
}

std::filesystem::path replace_extension(std::filesystem::path const& path, std::string_view extension)
{
    std::string text = path.string();
    auto const separator = last_separator(text);
    std::string_view const name
        = std::string_view(text).substr(separator == std::string::npos ? 0 : separator + 1);
    auto const current = extension_of(name);
    // `name` and `current` point into `text`, so only the length is used while it changes. Cutting
    // just the extension leaves the dot in place: "Tervak.exe" shrinks to "Tervak." before the new
    // extension is appended, and a name that already ends in a dot gets no second one.
    if (current)
        text.resize(text.size() - current->size());
    else
        text.push_back('.');
    text.append(extension);
    return text;
}

bool is_same_path_lexically(std::filesystem::path const& a, std::filesystem::path const& b)
{
    auto const left = split(a.string());
    auto const right = split(b.string());
    return left.rooted == right.rooted && left.components == right.components;
}

std::filesystem::path backup_path(std::filesystem::path const& target)
{
    return replace_extension(target, "exe.previous");
}

std::filesystem::path failed_update_path(std::filesystem::path const& target)
{
    return replace_extension(target, "exe.failed-update");
}

std::string confirmation_marker_name(int process_id)
{
    return std::string(marker_prefix) + std::to_string(process_id) + std::string(marker_suffix);
}

std::optional<int> marker_process_id(std::string_view name)
{
    // The prefix has no dot and the suffix starts with one, so the two cannot overlap in a name
    // that passes, and the length computed below never goes under zero.
    if (!name.starts_with(marker_prefix) || !name.ends_with(marker_suffix))
        return std::nullopt;
    return base::process_id_text(
        name.substr(marker_prefix.size(), name.size() - marker_prefix.size() - marker_suffix.size()));
}

std::optional<std::filesystem::path> lexical_parent(std::filesystem::path const& path)
{
    std::string text = path.string();
    // Stops at one character so that a path of separators alone keeps its root: "a/b/" gives "a",
    // "/a" gives "/", and "/" gives itself.
    while (text.size() > 1 && is_separator(text.back()))
        text.pop_back();
    auto const separator = last_separator(text);
    if (separator == std::string::npos)
        return std::nullopt;
    if (separator == 0)
        return std::filesystem::path(text.substr(0, 1));
    return std::filesystem::path(text.substr(0, separator));
}

} // namespace tervak::self_management
