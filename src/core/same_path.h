#pragma once

#include <filesystem>

namespace tervak::core {

// Whether both paths name the same file-system object: both made canonical
// (absolute, links resolved) and compared component by component; when either
// cannot be made canonical, the paths as given are compared, repeated and
// final separators and "." components not counting. Never fails.
bool is_same_path(std::filesystem::path const& a, std::filesystem::path const& b);

} // namespace tervak::core
