#pragma once

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace tervak::platform {

// A file opened for reading from its first byte to its last, closed when
// dropped. Other processes may keep reading, writing and deleting it meanwhile.
class ReadableFile {
public:
    // Fails with the system's "<message> (os error N)". The open never waits:
    // what is neither a regular file nor a folder (a FIFO, which would wait
    // for a writer, a device) is refused with "Invalid argument (os error
    // 22)"; a folder opens, and its first read fails with "Is a directory".
    static Result<ReadableFile> open(std::filesystem::path const& path);

    // The same for `name` inside a folder that the platform's file-system code
    // holds open (`folder` is its handle); a link at the name is not followed.
    static Result<ReadableFile> open_in(std::intptr_t folder, std::string const& name);

    ReadableFile(ReadableFile&& other) noexcept;
    ReadableFile& operator=(ReadableFile&& other) noexcept;
    ReadableFile(ReadableFile const&) = delete;
    ReadableFile& operator=(ReadableFile const&) = delete;
    ~ReadableFile();

    // Reads up to `buffer.size()` bytes at the current offset and answers how
    // many came, 0 at the end of the file. Fails with "<message> (os error N)";
    // a failed read is not repeated. A read that comes back short exactly at
    // the length the file had when it was opened has found its end: the next
    // one answers 0 without asking the system again, which for a game of
    // small files is one call a file.
    Result<std::size_t> read(std::span<std::byte> buffer);

private:
    static Result<ReadableFile> opened(int folder, char const* name, int flags);

    ReadableFile(std::intptr_t handle, std::uint64_t length_at_open)
        : m_handle(handle)
        , m_length_at_open(length_at_open)
    {
    }

    std::intptr_t m_handle;
    std::uint64_t m_length_at_open = 0;
    std::uint64_t m_offset = 0;
    bool m_at_end = false;
};

} // namespace tervak::platform
