#pragma once

#include "tervak-patch-format/patch_format_error.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <vector>

namespace tervak::patch_format {

template<class T>
using IoResult = std::expected<T, IoError>;

enum class SeekOrigin { Start, End, Current };

// Where a seek goes: an unsigned offset from the start, or a signed one from
// the end or the current position.
struct SeekFrom {
    SeekOrigin origin = SeekOrigin::Start;
    std::uint64_t from_start = 0;
    std::int64_t relative = 0;

    static constexpr SeekFrom start(std::uint64_t offset) { return { SeekOrigin::Start, offset, 0 }; }
    static constexpr SeekFrom end(std::int64_t offset) { return { SeekOrigin::End, 0, offset }; }
    static constexpr SeekFrom current(std::int64_t offset) { return { SeekOrigin::Current, 0, offset }; }
};

// The volume files of a `tvpak` package read as one seekable stream, without
// joining them on disk. Offset p lies in volume p / volume size at p mod volume
// size: right once every volume but the last has exactly the nominal size,
// which the index check and the download's size and SHA-256 check ensure.
// Exactly one volume file is open while the reader lives.
class MultiVolumeReader {
public:
    std::uint64_t position() const { return m_position; }
    std::uint64_t total_length() const { return m_total_length; }
    std::size_t current_volume() const { return m_current_volume; }
    std::size_t volume_count() const { return m_volume_paths.size(); }

private:
    friend IoResult<MultiVolumeReader> open_multi_volume_reader(
        std::vector<std::filesystem::path> volume_paths, std::uint64_t volume_size);
    friend IoResult<std::size_t> multi_volume_read(MultiVolumeReader& reader, std::span<std::byte> buffer);
    friend IoResult<std::uint64_t> multi_volume_seek(MultiVolumeReader& reader, SeekFrom target);

    MultiVolumeReader() = default;
    // Opens the volume of `m_position` unless it is open, and moves the file to the offset inside it.
    IoResult<void> place_file_at_position();
    IoResult<void> switch_to_volume(std::uint64_t volume);
    IoResult<void> seek_file(std::uint64_t offset);

    std::vector<std::filesystem::path> m_volume_paths;
    std::uint64_t m_volume_size = 0;
    std::uint64_t m_position = 0;
    std::uint64_t m_total_length = 0;
    std::size_t m_current_volume = 0;
    std::unique_ptr<std::ifstream> m_file;
};

// A reader at position 0 with volume 0 open; the length is the sum of the
// files' real lengths (stopping at 2^64 - 1). Fails with "volume size must be
// greater than zero", "archive has no volumes" (both invalid input), or the
// system's error for the first file whose length cannot be read or for volume 0.
IoResult<MultiVolumeReader> open_multi_volume_reader(
    std::vector<std::filesystem::path> volume_paths, std::uint64_t volume_size);

// Reads from the current position into the start of `buffer`, never past the
// end of one volume; 0 at the end of the stream. Fails with "missing archive
// volume" (unexpected end of file) for a position beyond the last volume, or
// the system's error; a volume that cannot be opened leaves the previous one
// open and current.
IoResult<std::size_t> multi_volume_read(MultiVolumeReader& reader, std::span<std::byte> buffer);

// Moves the position and answers it. Fails with "invalid seek" (invalid input,
// position unchanged) when the target is below 0 or above 2^64 - 1; a position
// inside the stream switches volumes as a read does, with its failures (the
// position is then already moved).
IoResult<std::uint64_t> multi_volume_seek(MultiVolumeReader& reader, SeekFrom target);

} // namespace tervak::patch_format
