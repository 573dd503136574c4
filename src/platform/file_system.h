#pragma once

#include "base/result.h"
#include "platform/readable_file.h"
#include "platform/writable_file.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tervak::platform {

enum class FileType { not_found, regular, directory, symlink, other };

struct FileStatus {
    FileType type = FileType::not_found;
    std::uint64_t size = 0;
    // No write permission for the owner: what stands in for the Windows
    // read-only attribute, which forbids deleting or replacing the file.
    bool read_only = false;
    // Whether the user the launcher runs as owns it: a folder or file of
    // someone else's is no place to write a program into.
    bool owned_by_user = true;
    // How many names the file has: more than one when a hard link shares its data.
    std::uint64_t link_count = 1;
    // A folder that lies on another file system than the folder holding it: a
    // disk or a bind mount is mounted there (on Windows a volume mounted in a
    // folder, a reparse point as a junction is). Only a walked view
    // (walked_from) tells, for a folder below its root looked at without
    // following links; everywhere else it is false.
    bool mount_point = false;
};

enum class LinkHandling { follow, no_follow };

// `synced` flushes the file to stable storage before the call answers.
enum class Durability { buffered, synced };

struct FolderEntry {
    std::string name;
    FileType type = FileType::other; // of the entry itself, links not followed
};

// Every file operation of the launcher. The system's implementation is the
// default; tests wrap it (FaultInjectingFileSystem) to make one operation fail
// with a chosen error. Every failure is the system's "<message> (os error N)".
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // A missing path (or a missing folder on the way) is no failure: it answers
    // FileType::not_found. Other errors (no permission, a link loop) fail.
    virtual Result<FileStatus> status(std::filesystem::path const& path, LinkHandling links) = 0;

    // The entries of a folder without "." and "..", sorted by name.
    virtual Result<std::vector<FolderEntry>> list_folder(std::filesystem::path const& folder) = 0;

    // Creates the folder and every missing ancestor; an existing folder is fine,
    // an existing file in the way fails.
    virtual Result<void> create_directories(std::filesystem::path const& folder) = 0;

    // The same for the launcher's own data: every folder it makes is its
    // owner's only (0700), since the state and the debug-QA logs hold what
    // other users of the machine must not read. An existing folder is left as
    // it is.
    virtual Result<void> create_private_directories(std::filesystem::path const& folder) = 0;

    // The whole file. No read waits on what stands at the path: what is
    // neither a regular file nor a folder (a FIFO, a device) is refused at
    // once with "Invalid argument (os error 22)", as in open_for_reading.
    virtual Result<std::string> read_file(std::filesystem::path const& path) = 0;

    // Writes every byte into a new file at the path, in place of whatever
    // file, link or FIFO stood there: the name is cleared and the file made
    // exclusively, so what was planted at the name is replaced, never written
    // through, waited on or shared with another name; a folder there fails
    // with "Is a directory (os error 21)". The file is its owner's only
    // (0600): whole files are written only for the launcher's own records and
    // downloads.
    virtual Result<void> write_file(
        std::filesystem::path const& path, std::string_view bytes, Durability durability)
        = 0;

    // Hands the bytes of a file over piece by piece, so that a large file never
    // needs to be in memory whole; fails with the text of the first piece that
    // could not be written, or with its own failure.
    using WritePiece = std::function<Result<void>(std::string_view piece)>;
    using FileContent = std::function<Result<void>(WritePiece const& write_piece)>;

    // As write_file, with the bytes that `content` hands over. The default
    // collects them and calls write_file, which is all a test's file system
    // needs; the system's writes every piece as it comes.
    virtual Result<void> write_file_in_pieces(
        std::filesystem::path const& path, FileContent const& content, Durability durability);

    // Replaces `to` when it is a file; atomic within one volume.
    virtual Result<void> rename(std::filesystem::path const& from, std::filesystem::path const& to) = 0;

    // Removes a file or a link (never what it points to); a folder fails.
    virtual Result<void> remove_file(std::filesystem::path const& path) = 0;

    // Removes an empty folder.
    virtual Result<void> remove_folder(std::filesystem::path const& folder) = 0;

    // Removes a file, a link or a folder with everything in it. A link found on
    // the way is removed itself; what it points to is never entered or touched.
    // A missing path fails.
    virtual Result<void> remove_tree(std::filesystem::path const& path) = 0;

    // A second name for an existing file; fails across volumes (see link_or_copy).
    virtual Result<void> hard_link(std::filesystem::path const& existing, std::filesystem::path const& link)
        = 0;

    // Copies the bytes and permission bits into a new file at `to`, in place
    // of whatever stood there, as write_file does.
    virtual Result<void> copy_file(std::filesystem::path const& from, std::filesystem::path const& to) = 0;

    // Flushes a folder's entries (a rename into it) to stable storage.
    virtual Result<void> sync_folder(std::filesystem::path const& folder) = 0;

    // Opens a file to be read from its first byte to its last (ReadableFile).
    virtual Result<ReadableFile> open_for_reading(std::filesystem::path const& path) = 0;

    // Opens a file to be written block by block, by the rules of WritableFile.
    virtual Result<WritableFile> open_for_writing(std::filesystem::path const& path, WriteStart start) = 0;

    // The same operations for one run of work inside `root` (the game folder),
    // where other people's links may lie in wait: every path below `root` is
    // reached from `root` down one folder at a time, and a symbolic link met on
    // the way, `root` itself included, fails the operation with "папка <path>
    // является символической ссылкой (os error 40)" instead of being followed.
    // A folder below `root` that lies on another file system than the folder
    // holding it (a disk or a bind mount, a junction on Windows) is not
    // entered either: the operation fails with "папка <path> является точкой
    // подключения диска (os error 18)", also where the disk was mounted at a
    // folder after the view had opened it once. A link at the last name is
    // never written through, linked or entered. A tree is removed only as far
    // as it lies on the file system of `root`: a folder where another one is
    // mounted, the one named included, is left untouched and fails remove_tree
    // with "Device or resource busy (os error 16)". The folders opened stay
    // open for the life of the view (a bounded number of them), so a file in
    // a folder already reached costs no walk. Paths outside `root` go to this
    // file system unchanged.
    virtual std::shared_ptr<FileSystem> walked_from(std::filesystem::path const& root) = 0;
};

// The operating system's file system, shared by the whole process.
FileSystem& system_file_system();

} // namespace tervak::platform
