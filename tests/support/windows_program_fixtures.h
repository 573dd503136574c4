#pragma once

#include "support/fixture_files.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// Files that look like Windows programs to the launcher, for the tests of
// starting them through the Windows-program runner.
namespace tervak::test {

// The first bytes of a Windows executable: "MZ", the PE header's offset at
// 0x3C (little-endian) and `signature` there, "PE\0\0" for a real one.
inline std::string windows_executable_bytes(
    std::uint32_t pe_offset = 0x80, std::string_view signature = std::string_view("PE\0\0", 4))
{
    std::string bytes(pe_offset, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    for (std::size_t index = 0; index < 4; ++index)
        bytes[0x3C + index] = static_cast<char>((pe_offset >> (8 * index)) & 0xFFU);
    bytes.append(signature);
    bytes.append(64, '\0');
    return bytes;
}

// A Windows executable at `root`/`relative`; answers its full path.
inline std::filesystem::path write_windows_executable(
    std::filesystem::path const& root, std::string_view relative)
{
    return write_fixture_file(root, relative, windows_executable_bytes());
}

} // namespace tervak::test
