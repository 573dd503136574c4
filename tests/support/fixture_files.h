#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tervak::test {

// `size` bytes of a repeatable pseudo-random pattern: the same seed gives the
// same bytes, and no two blocks of a file look alike.
std::string patterned_bytes(std::size_t size, std::uint32_t seed = 1);

// Writes `bytes` to `root`/`relative`, making the folders on the way; answers
// the full path.
std::filesystem::path write_fixture_file(
    std::filesystem::path const& root, std::string_view relative, std::string_view bytes);

std::string read_whole_file(std::filesystem::path const& path);

// Makes `depth` folders "d" each inside the one before, below `top` (made
// too), and a file "bottom" in the last: a tree deeper than the descriptors a
// process may hold, whose paths outgrow PATH_MAX. Made one level at a time
// through descriptors; throws when a level cannot be made.
void make_folder_chain(std::filesystem::path const& top, int depth);

} // namespace tervak::test
