/*
 * Presents an archive split into volumes of equal size as one continuous run of bytes. Opening
 * sums the file sizes and opens the first volume; a seek sets the logical position, and a read
 * maps that position to a volume (position divided by the volume size) and an offset in it (the
 * remainder). One volume file is held at a time and replaced when the position falls in another. A
 * read never crosses a volume's end, so one call may return fewer bytes than asked for.
 */
#include "tervak-patch-format/multi_volume_reader.h"

#include "tervak-patch-format/patch_index.h"

#include "base/saturating.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>

namespace tervak::patch_format {

namespace {

constexpr std::uint64_t max_offset = std::numeric_limits<std::uint64_t>::max();

// The standard streams keep the system's reason in errno; a stream that failed
// without one still gets an honest input/output error.
IoError last_os_error()
{
    int const code = errno != 0 ? errno : EIO;
    return os_io_error(std::error_code(code, std::generic_category()));
}

IoResult<std::unique_ptr<std::ifstream>> open_volume(std::filesystem::path const& path)
{
    // Cleared first, because a successful call need not reset errno and an older value would be
    // reported as the reason of this failure.
    errno = 0;
    auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!file->is_open())
        return std::unexpected(last_os_error());
    return file;
}

// `base` moved by a signed offset, or none below 0 or above 2^64 - 1.
std::optional<std::uint64_t> offset_by(std::uint64_t base, std::int64_t offset)
{
    if (offset >= 0) {
        auto const step = static_cast<std::uint64_t>(offset);
        // Compared before adding, since the unsigned sum would wrap: base 2^64 - 1 with offset 1
        // gives 1 > 0 and so none.
        if (step > max_offset - base)
            return std::nullopt;
        return base + step;
    }
    // Negated as unsigned, because the lowest int64 value has no signed negation. For -3 the cast
    // gives 2^64 - 3 and the subtraction gives 3.
    auto const step = std::uint64_t { 0 } - static_cast<std::uint64_t>(offset);
    if (step > base)
        return std::nullopt;
    return base - step;
}

// The result may lie beyond the archive's end; only values that do not fit 64 unsigned bits are
// refused.
std::optional<std::uint64_t> seek_target(MultiVolumeReader const& reader, SeekFrom target)
{
    switch (target.origin) {
    case SeekOrigin::Start:
        return target.from_start;
    case SeekOrigin::End:
        return offset_by(reader.total_length(), target.relative);
    case SeekOrigin::Current:
        return offset_by(reader.position(), target.relative);
    }
    return std::nullopt;
}

} // namespace

IoResult<void> MultiVolumeReader::switch_to_volume(std::uint64_t volume)
{
    if (volume == m_current_volume)
        return {};
    // Files larger than the volume size lead here: with a volume size of 10 and two files of 10
    // and 15 bytes the total is 25, and position 20 maps to volume 2, which has no path.
    if (volume >= m_volume_paths.size())
        return std::unexpected(own_io_error(IoErrorKind::UnexpectedEof, "missing archive volume"));
    // The new file is opened before the old one is let go, so a failure leaves
    // the reader as it was.
    auto file = open_volume(m_volume_paths[static_cast<std::size_t>(volume)]);
    if (!file)
        return std::unexpected(std::move(file).error());
    m_file = std::move(*file);
    m_current_volume = static_cast<std::size_t>(volume);
    return {};
}

// With a volume size of 100, position 250 opens volume 2 and seeks to byte 50 of it. The division
// relies on the non-zero size that opening insists on.
IoResult<void> MultiVolumeReader::place_file_at_position()
{
    if (auto switched = switch_to_volume(m_position / m_volume_size); !switched)
        return switched;
    return seek_file(m_position % m_volume_size);
}

IoResult<void> MultiVolumeReader::seek_file(std::uint64_t offset)
{
    // The stream's offset type is signed, so a larger value would not survive the cast below.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max()))
        return std::unexpected(own_io_error(IoErrorKind::InvalidInput, "invalid seek"));
    errno = 0;
    // A read that met the end of the file leaves the fail bit set, and with it set the seek would
    // fail too.
    m_file->clear();
    m_file->seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    if (!*m_file)
        return std::unexpected(last_os_error());
    return {};
}

IoResult<MultiVolumeReader> open_multi_volume_reader(
    std::vector<std::filesystem::path> volume_paths, std::uint64_t volume_size)
{
    if (volume_size == 0)
        return std::unexpected(
            own_io_error(IoErrorKind::InvalidInput, "volume size must be greater than zero"));
    if (volume_paths.empty())
        return std::unexpected(own_io_error(IoErrorKind::InvalidInput, "archive has no volumes"));
    // The lengths come from the disk, so a missing volume fails here and not in the middle of a
    // read.
    std::uint64_t total = 0;
    for (auto const& path : volume_paths) {
        std::error_code error;
        auto const length = std::filesystem::file_size(path, error);
        if (error)
            return std::unexpected(os_io_error(error));
        total = base::saturating_add(total, length);
    }
    auto file = open_volume(volume_paths.front());
    if (!file)
        return std::unexpected(std::move(file).error());
    MultiVolumeReader reader;
    reader.m_volume_paths = std::move(volume_paths);
    reader.m_volume_size = volume_size;
    reader.m_total_length = total;
    reader.m_file = std::move(*file);
    return reader;
}

IoResult<std::size_t> multi_volume_read(MultiVolumeReader& reader, std::span<std::byte> buffer)
{
    // A seek may have put the position past the end. Returning here also keeps the subtraction of
    // position from total below from wrapping.
    if (buffer.empty() || reader.m_position >= reader.m_total_length)
        return 0;
    // The file's own position is never trusted: every read starts at the mapped offset.
    if (auto placed = reader.place_file_at_position(); !placed)
        return std::unexpected(std::move(placed).error());
    auto const offset = reader.m_position % reader.m_volume_size;
    // With volume size 100, total 230, position 190 and a buffer of 64, this is min(64, 10, 40) =
    // 10; the next read starts at volume 2.
    auto const wanted = std::min({ static_cast<std::uint64_t>(buffer.size()), reader.m_volume_size - offset,
        reader.m_total_length - reader.m_position });
    errno = 0;
    reader.m_file->read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(wanted));
    // Only the bad bit counts as an error: a file that ends early sets the eof and fail bits, and
    // the bytes it did give are still returned.
    if (reader.m_file->bad())
        return std::unexpected(last_os_error());
    auto const got = static_cast<std::size_t>(reader.m_file->gcount());
    reader.m_position += got;
    return got;
}

IoResult<std::uint64_t> multi_volume_seek(MultiVolumeReader& reader, SeekFrom target)
{
    auto const position = seek_target(reader, target);
    if (!position)
        return std::unexpected(own_io_error(IoErrorKind::InvalidInput, "invalid seek"));
    reader.m_position = *position;
    // No volume needs to be opened for a position at or past the end; it is kept, and reads from
    // there return 0.
    if (*position >= reader.m_total_length)
        return *position;
    if (auto placed = reader.place_file_at_position(); !placed)
        return std::unexpected(std::move(placed).error());
    return *position;
}

} // namespace tervak::patch_format
