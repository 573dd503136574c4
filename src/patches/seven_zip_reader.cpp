/*
 * Walks a 7z archive held in a multi-volume stream and hands its entries one at a time to the
 * caller's step. libarchive drives the input: it pulls blocks and moves the position through two
 * callbacks, which share one StreamSource with the loop. A stream failure is recorded there, so
 * that it can lead the text of whatever libarchive call fails because of it. The entry reader
 * borrows the archive handle and the source, and reads the entry whose header came last, so it is
 * of use only inside the step.
 */
#include "patches/seven_zip_reader.h"

#include "platform/utf8_thread_locale.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace tervak::patches {

namespace {

using patch_format::IoError;
using patch_format::SeekFrom;

// The most one read callback hands over, 65536 bytes: 150000 bytes read in sequence take at least
// three calls.
constexpr std::size_t stream_block_size = 64 * 1024;

// What libarchive reads from: the stream, its block buffer, and the stream's
// own last failure. libarchive replaces a callback's message with its own
// ("Truncated 7-Zip file data", ...), so the cause is kept here as well.
struct StreamSource {
    patch_format::MultiVolumeReader& stream;
    // A member and not a local of read_block, because libarchive goes on reading from the returned
    // pointer after the callback has ended.
    std::vector<std::byte> block = std::vector<std::byte>(stream_block_size);
    // Not cleared once set, so later descriptions also begin with the stream's cause.
    std::optional<std::string> failure {};

    void fail(archive* reader, IoError const& error)
    {
        failure = error.message;
        // An error without a system code is passed on as EIO. The "%s" keeps percent signs in the
        // message from being taken as format directives.
        archive_set_error(reader, error.code ? error.code.value() : EIO, "%s", error.message.c_str());
    }
};

// Exceptions must not cross libarchive's C frames; the callbacks answer
// ARCHIVE_FATAL instead.
la_ssize_t read_block(archive* reader, void* data, void const** block) noexcept
{
    auto& source = *static_cast<StreamSource*>(data);
    try {
        auto const read = patch_format::multi_volume_read(source.stream, source.block);
        if (!read) {
            source.fail(reader, read.error());
            return ARCHIVE_FATAL;
        }
        *block = source.block.data();
        // Zero bytes tell libarchive that the input has ended; it is not an error.
        return static_cast<la_ssize_t>(*read);
    } catch (...) {
        source.fail(reader,
            patch_format::own_io_error(patch_format::IoErrorKind::InvalidInput, "stream read failed"));
        return ARCHIVE_FATAL;
    }
}

std::optional<SeekFrom> seek_target(la_int64_t offset, int whence)
{
    switch (whence) {
    case SEEK_SET:
        // The start position is unsigned, so -1 would turn into 2^64 - 1. The other two origins
        // take signed offsets: -32 with SEEK_END is passed on as it is.
        if (offset < 0)
            return std::nullopt;
        return SeekFrom::start(static_cast<std::uint64_t>(offset));
    case SEEK_CUR:
        return SeekFrom::current(offset);
    case SEEK_END:
        return SeekFrom::end(offset);
    default:
        return std::nullopt;
    }
}

la_int64_t seek_stream(archive* reader, void* data, la_int64_t offset, int whence) noexcept
{
    auto& source = *static_cast<StreamSource*>(data);
    try {
        auto const target = seek_target(offset, whence);
        if (!target) {
            source.fail(
                reader, patch_format::own_io_error(patch_format::IoErrorKind::InvalidInput, "invalid seek"));
            return ARCHIVE_FATAL;
        }
        auto const moved = patch_format::multi_volume_seek(source.stream, *target);
        if (!moved) {
            source.fail(reader, moved.error());
            return ARCHIVE_FATAL;
        }
        // libarchive expects a signed position; a larger one would become negative and read as an
        // error status.
        if (*moved > static_cast<std::uint64_t>(INT64_MAX)) {
            source.fail(
                reader, patch_format::own_io_error(patch_format::IoErrorKind::InvalidInput, "invalid seek"));
            return ARCHIVE_FATAL;
        }
        return static_cast<la_int64_t>(*moved);
    } catch (...) {
        source.fail(reader,
            patch_format::own_io_error(patch_format::IoErrorKind::InvalidInput, "stream seek failed"));
        return ARCHIVE_FATAL;
    }
}

struct ArchiveDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchivePointer = std::unique_ptr<archive, ArchiveDeleter>;

// libarchive's own text may be missing altogether (a header or a block that
// lies past the end of a cut archive fails without one); a null pointer
// never becomes a string.
std::string describe_failure(archive* reader, StreamSource const& source)
{
    char const* const own = archive_error_string(reader);
    std::string const library_text = own != nullptr ? own : "";
    // With "disk error" from the stream and "Truncated 7-Zip file data" from libarchive, the
    // result is "disk error (Truncated 7-Zip file data)". Equal texts are given once.
    if (source.failure) {
        if (library_text.empty() || library_text == *source.failure)
            return *source.failure;
        return *source.failure + " (" + library_text + ")";
    }
    if (!library_text.empty())
        return library_text;
    return "damaged or truncated 7z archive";
}

class LibarchiveEntryReader final : public ArchiveEntryReader {
public:
    LibarchiveEntryReader(archive* reader, StreamSource& source)
        : m_reader(reader)
        , m_source(source)
    {
    }

    Result<std::size_t> read(std::span<std::byte> buffer) override
    {
        auto const read = archive_read_data(m_reader, buffer.data(), buffer.size());
        // Any negative status fails the read, even a warning, which the header loop accepts.
        if (read < 0)
            return failure(describe_failure(m_reader, m_source));
        return static_cast<std::size_t>(read);
    }

private:
    archive* m_reader;
    StreamSource& m_source;
};

// libarchive keeps the address of `source`, so it must stay in place for as long as the returned
// reader lives.
Result<ArchivePointer> open_archive(StreamSource& source)
{
    ArchivePointer reader(archive_read_new());
    if (!reader)
        return failure("the 7z reader could not be created");
    // Only the 7z format, and no passphrase: a package with encrypted
    // headers or entries is unreadable by design.
    bool const set_up = archive_read_support_format_7zip(reader.get()) == ARCHIVE_OK
        && archive_read_set_read_callback(reader.get(), &read_block) == ARCHIVE_OK
        && archive_read_set_seek_callback(reader.get(), &seek_stream) == ARCHIVE_OK
        && archive_read_set_callback_data(reader.get(), &source) == ARCHIVE_OK;
    // Opening already calls the callbacks, so they and their data have to be set first.
    if (!set_up || archive_read_open1(reader.get()) != ARCHIVE_OK)
        return failure(describe_failure(reader.get(), source));
    return reader;
}

Result<ArchiveEntry> entry_of(archive_entry* entry)
{
    char const* const name = archive_entry_pathname_utf8(entry);
    if (name == nullptr)
        return failure("archive entry name cannot be read as UTF-8");
    auto const size = archive_entry_size(entry);
    // The name is copied, since libarchive's text lasts only as long as the entry. A negative size
    // becomes 0 instead of a huge unsigned number.
    return ArchiveEntry {
        .name = name,
        .is_directory = archive_entry_filetype(entry) == AE_IFDIR,
        .size = size > 0 ? static_cast<std::uint64_t>(size) : 0,
    };
}

} // namespace

Result<void> read_seven_zip_archive(patch_format::MultiVolumeReader& stream, ArchiveEntryStep const& step)
{
    platform::Utf8ThreadLocale const utf8_names;
    // Declared before the reader, and so destroyed after it.
    StreamSource source { .stream = stream };
    auto const reader = TRY(open_archive(source));
    for (;;) {
        archive_entry* header = nullptr;
        auto const status = archive_read_next_header(reader.get(), &header);
        if (status == ARCHIVE_EOF)
            return {};
        // A warning (an attribute libarchive could not convert) still gives
        // a usable entry; anything worse ends the reading.
        if ((status != ARCHIVE_OK && status != ARCHIVE_WARN) || header == nullptr)
            return failure(describe_failure(reader.get(), source));
        auto const entry = TRY(entry_of(header));
        LibarchiveEntryReader data(reader.get(), source);
        // The step need not read all the data; the next header call skips what is left.
        TRY(step(entry, data));
    }
}

} // namespace tervak::patches
