#pragma once

#include "base/result.h"
#include "tervak-patch-format/multi_volume_reader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

// A `tvpak` package read as one 7z archive (libarchive's reader, the 7z
// format only, no passphrase) over the multi-volume stream.
namespace tervak::patches {

// One archive entry as the archive stores it; nothing here is trusted.
struct ArchiveEntry {
    std::string name; // UTF-8, as stored (a directory's name ends with "/")
    bool is_directory = false;
    std::uint64_t size = 0;
};

// The decoded bytes of the entry being visited; valid only during the visit.
class ArchiveEntryReader {
public:
    virtual ~ArchiveEntryReader() = default;

    // Up to `buffer.size()` decoded bytes, 0 at the end of the entry. Fails
    // with the archive reader's description of a damaged or unreadable
    // archive, the stream's own error first when the stream failed.
    virtual Result<std::size_t> read(std::span<std::byte> buffer) = 0;
};

// Called once for every entry in archive order; a failure stops the reading.
using ArchiveEntryStep = std::function<Result<void>(ArchiveEntry const&, ArchiveEntryReader&)>;

// Opens `stream` as a 7z archive and hands every entry to `step`, in archive
// order, until the end or the step's first failure. Entries after a failure
// are not read. Runs on the calling thread, which converts names as UTF-8
// meanwhile. Fails with the step's own text, or with the reader's
// description of an archive that cannot be opened or read (not 7z, damaged,
// encrypted, truncated), the stream's own error first when the stream failed.
Result<void> read_seven_zip_archive(patch_format::MultiVolumeReader& stream, ArchiveEntryStep const& step);

} // namespace tervak::patches
