#include "core/same_path.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace tervak::core {

namespace {

bool same_components(std::filesystem::path const& a, std::filesystem::path const& b)
{
    // Component comparison: "a//b/", "a/./b" and "a/b" are the same folder;
    // ".." stays, since resolving it needs the file system.
    auto const relevant = [](std::filesystem::path const& path) {
        std::vector<std::filesystem::path> parts;
        for (auto const& part : path)
            if (!part.empty() && part != ".")
                parts.push_back(part);
        return parts;
    };
    return relevant(a) == relevant(b);
}

} // namespace

bool is_same_path(std::filesystem::path const& a, std::filesystem::path const& b)
{
    std::error_code a_error;
    std::error_code b_error;
    auto const canonical_a = std::filesystem::canonical(a, a_error);
    auto const canonical_b = std::filesystem::canonical(b, b_error);
    if (a_error || b_error)
        return same_components(a, b);
    return same_components(canonical_a, canonical_b);
}

} // namespace tervak::core
