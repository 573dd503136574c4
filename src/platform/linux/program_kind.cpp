/*
 * Tells whether a program is a batch file, a Windows executable or native. The name decides first,
 * so a batch file is never opened; for other files the headers decide. Whatever cannot be opened,
 * or lacks the headers of a Windows program, counts as native.
 */
#include "platform/windows_program.h"

#include "platform/linux/folder_descriptors.h"
#include "platform/linux/open_without_waiting.h"

#include <array>
#include <cstdint>
#include <fcntl.h>
#include <span>
#include <string>

namespace tervak::platform {

namespace {

using linux_backend::read_exactly;

// Where a DOS header keeps the offset of the PE header.
constexpr off_t pe_offset_field = 0x3C;

// `suffix` must be in lower case, because only the letters of `text` are folded: "RUN.BAT" ends
// with ".bat", but nothing ends with ".BAT".
bool ends_with_ignoring_ascii_case(std::string const& text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    auto const tail = std::string_view(text).substr(text.size() - suffix.size());
    for (std::size_t index = 0; index < suffix.size(); ++index) {
        char c = tail[index];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[index])
            return false;
    }
    return true;
}

bool has_windows_executable_headers(int fd)
{
    std::array<unsigned char, 2> magic {};
    if (!read_exactly(fd, std::as_writable_bytes(std::span(magic)), 0) || magic[0] != 'M' || magic[1] != 'Z')
        return false;
    // A DOS program is "MZ" too; only a PE header makes it a Windows program.
    std::array<unsigned char, 4> offset_bytes {};
    if (!read_exactly(fd, std::as_writable_bytes(std::span(offset_bytes)), pe_offset_field))
        return false;
    std::uint32_t offset = 0;
    // The field is little-endian, so the last byte goes in first: 80 00 00 00 gives 0x80. Shifting
    // makes this hold whatever the machine's own byte order.
    for (std::size_t index = offset_bytes.size(); index-- > 0;)
        offset = (offset << 8U) | offset_bytes[index];
    std::array<unsigned char, 4> signature {};
    // The offset comes from the file and may point anywhere; a read that fails there just means
    // that this is no Windows program.
    if (!read_exactly(fd, std::as_writable_bytes(std::span(signature)), static_cast<off_t>(offset)))
        return false;
    return signature == std::array<unsigned char, 4> { 'P', 'E', 0, 0 };
}

} // namespace

ProgramKind program_kind_of(std::filesystem::path const& program)
{
    auto const name = program.filename().string();
    if (ends_with_ignoring_ascii_case(name, ".bat") || ends_with_ignoring_ascii_case(name, ".cmd"))
        return ProgramKind::batch_file;
    auto const fd = linux_backend::open_without_waiting(AT_FDCWD, program.c_str(), 0);
    if (!fd)
        return ProgramKind::native;
    return has_windows_executable_headers(fd->get()) ? ProgramKind::windows_executable : ProgramKind::native;
}

} // namespace tervak::platform
