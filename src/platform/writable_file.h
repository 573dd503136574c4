#pragma once

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace tervak::platform {

// What opening does to a file that is already there; a missing file is made.
// Neither start ever writes through a link: a symbolic link at the name is
// not followed, a file that shares its data with another name (a hard link)
// is never written into, and no open waits on a FIFO at the name.
enum class WriteStart {
    truncate, // a new file in place of whatever stood at the name
    append, // keep what is there and write after its end; no regular file, or a hard-linked one, is refused
};

// A file opened for writing block by block (a download in progress), closed
// when dropped. Nothing is flushed to stable storage: what was written
// survives the process, not a power failure.
class WritableFile {
public:
    // Fails with the system's "<message> (os error N)".
    static Result<WritableFile> open(std::filesystem::path const& path, WriteStart start);

    // The same for `name` inside a folder that the platform's file-system code
    // holds open (`folder` is its handle): nothing above the name is looked up
    // again, so a link put in place of a folder since it was opened is not
    // followed.
    static Result<WritableFile> open_in(std::intptr_t folder, std::string const& name, WriteStart start);

    WritableFile(WritableFile&& other) noexcept;
    WritableFile& operator=(WritableFile&& other) noexcept;
    WritableFile(WritableFile const&) = delete;
    WritableFile& operator=(WritableFile const&) = delete;
    ~WritableFile();

    // Writes every byte of `bytes` (in several calls when the system takes
    // fewer). Fails with "<message> (os error N)"; part of the bytes may then
    // be written.
    Result<void> write_all(std::span<std::byte const> bytes);

    // Flushes what was written to stable storage. Fails with "<message> (os
    // error N)".
    Result<void> sync();

    // Closes the file now. Fails with "<message> (os error N)" when the
    // system reports an error that it kept for the close.
    Result<void> close();

    // The system's handle, for the platform's own code that hands the file
    // on (as a child's standard output).
    std::intptr_t native_handle() const { return m_handle; }

private:
    explicit WritableFile(std::intptr_t handle)
        : m_handle(handle)
    {
    }

    std::intptr_t m_handle;
};

} // namespace tervak::platform
