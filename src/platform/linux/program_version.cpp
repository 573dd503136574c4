/*
 * Reads the version text that a program carries in an ELF section of its own, without running the
 * program. The way leads from the file header to the table of section names, then to the section
 * with the right name and last to its content. Offsets and sizes come from the file itself, so
 * they are held against its real size before anything is read there. A step that fails answers no
 * version and gives no cause.
 */
#include "platform/program_version.h"

#include "platform/linux/folder_descriptors.h"
#include "platform/linux/open_without_waiting.h"
#include "platform/linux/unique_fd.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace tervak::platform {

namespace {

using linux_backend::read_exactly;
using linux_backend::UniqueFd;

constexpr std::string_view version_section = ".tervak_version";
// Far beyond any real version text or section name table; a file that
// claims more is not read further.
constexpr std::uint64_t largest_version = 256;
constexpr std::uint64_t largest_name_table = 1 << 20;

// Whether a file of `file_size` bytes holds `size` bytes at `offset`.
bool holds(std::uint64_t file_size, std::uint64_t offset, std::uint64_t size)
{
    // Subtracts instead of adding, because offset + size could wrap round to a small number. With
    // 100 bytes in the file, 20 bytes at 90 fail, as only 10 are left.
    return offset <= file_size && size <= file_size - offset;
}

// `size` bytes at `offset`, none when the file does not hold them all.
std::optional<std::vector<char>> read_at(
    int fd, std::uint64_t offset, std::uint64_t size, std::uint64_t file_size)
{
    if (!holds(file_size, offset, size))
        return std::nullopt;
    // Allocated only after the check above, so a false size in the file cannot ask for more memory
    // than the file is long.
    std::vector<char> bytes(static_cast<std::size_t>(size));
    if (!read_exactly(fd, std::as_writable_bytes(std::span(bytes)), static_cast<off_t>(offset)))
        return std::nullopt;
    return bytes;
}

// Copies the file's bytes straight into the record, so Record must be a plain struct laid out as
// in the file. The byte order is not converted; is_native_elf must accept the header before its
// numbers are used.
template<class Record>
std::optional<Record> record_at(int fd, std::uint64_t offset, std::uint64_t file_size)
{
    Record record {};
    if (!holds(file_size, offset, sizeof(Record))
        || !read_exactly(fd, std::as_writable_bytes(std::span(&record, 1)), static_cast<off_t>(offset)))
        return std::nullopt;
    return record;
}

// A 64-bit ELF file of this machine's byte order, which every program of
// this build is.
bool is_native_elf(Elf64_Ehdr const& header)
{
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64
        && header.e_ident[EI_DATA] == (std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB)
        && header.e_shentsize == sizeof(Elf64_Shdr);
}

// Stops at the end of the table when no null byte comes first. In the table "\0.text\0", offset 1
// gives ".text" and offset 7, one past the end, gives an empty name.
std::string_view name_in(std::vector<char> const& table, std::uint32_t offset)
{
    if (offset >= table.size())
        return {};
    auto const* start = table.data() + offset;
    auto const* end = std::find(start, table.data() + table.size(), '\0');
    return { start, static_cast<std::size_t>(end - start) };
}

std::optional<std::string> version_in(std::vector<char> const& content)
{
    // The null byte must lie within the section: "1.4\0" gives "1.4", while a section without one,
    // or with nothing before it, gives no version.
    auto const end = std::find(content.begin(), content.end(), '\0');
    if (end == content.end() || end == content.begin())
        return std::nullopt;
    return std::string(content.begin(), end);
}

} // namespace

std::optional<std::string> read_program_version(std::filesystem::path const& program)
{
    auto opened = linux_backend::open_without_waiting(AT_FDCWD, program.c_str(), O_NOFOLLOW);
    if (!opened)
        return std::nullopt;
    // A folder opens as well, and is no program.
    UniqueFd const fd = std::move(*opened);
    struct stat info { };
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    auto const file_size = static_cast<std::uint64_t>(info.st_size);
    auto const header = record_at<Elf64_Ehdr>(fd.get(), 0, file_size);
    // A file without sections fails here too, as 0 >= 0. Bounding e_shoff keeps the sum in
    // `section` from wrapping: the index has at most 16 bits and a header 64 bytes, so less than 4
    // MiB is added to it.
    if (!header || !is_native_elf(*header) || header->e_shstrndx >= header->e_shnum
        || header->e_shoff > file_size)
        return std::nullopt;
    auto const section = [&](std::uint64_t index) {
        return record_at<Elf64_Shdr>(fd.get(), header->e_shoff + index * sizeof(Elf64_Shdr), file_size);
    };
    auto const names_header = section(header->e_shstrndx);
    if (!names_header || names_header->sh_size > largest_name_table)
        return std::nullopt;
    auto const names = read_at(fd.get(), names_header->sh_offset, names_header->sh_size, file_size);
    if (!names)
        return std::nullopt;
    for (std::uint64_t index = 0; index < header->e_shnum; ++index) {
        auto const candidate = section(index);
        // A header that cannot be read is passed over; the first section with the right name
        // decides, whatever follows it.
        if (!candidate || name_in(*names, candidate->sh_name) != version_section)
            continue;
        // A SHT_NOBITS section takes up no bytes in the file, so there is no content at its offset
        // to read.
        if (candidate->sh_type == SHT_NOBITS || candidate->sh_size > largest_version)
            return std::nullopt;
        auto const content = read_at(fd.get(), candidate->sh_offset, candidate->sh_size, file_size);
        return content ? version_in(*content) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace tervak::platform
