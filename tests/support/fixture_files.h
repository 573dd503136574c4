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

} // namespace tervak::test
