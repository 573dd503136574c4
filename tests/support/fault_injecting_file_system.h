#pragma once

#include "platform/file_system.h"

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tervak::platform {

enum class FileOperation {
    status,
    list_folder,
    create_directories,
    read_file,
    write_file,
    rename,
    remove_file,
    remove_folder,
    remove_tree,
    hard_link,
    copy_file,
    sync_folder,
    open_for_writing,
    open_for_reading,
};
inline constexpr std::size_t file_operation_kinds = 14;

// One operation as the wrapper saw it; `error_code` is set when it was made to fail.
struct FileOperationRecord {
    FileOperation operation;
    std::filesystem::path path;
    std::filesystem::path second_path; // the destination of rename, hard_link, copy_file
    std::optional<int> error_code;
};

// Passes every operation to another FileSystem, except those armed to fail:
// they answer os_error_text(code) without reaching it. Keeps a journal so a
// test can see which operations ran in which order. Safe to share between
// threads. A walked view (walked_from) counts, fails and journals its
// operations together with the wrapper it came from.
class FaultInjectingFileSystem final : public FileSystem {
public:
    explicit FaultInjectingFileSystem(FileSystem& inner = system_file_system());

    // Makes the `ordinal`-th operation (counting from 1) fail with `error_code`
    // (ENOSPC, EACCES, ...); counts only operations of `kind` when one is given.
    void fail_nth(std::size_t ordinal, int error_code, std::optional<FileOperation> kind = std::nullopt);

    std::vector<FileOperationRecord> journal() const;

    Result<FileStatus> status(std::filesystem::path const& path, LinkHandling links) override;
    Result<std::vector<FolderEntry>> list_folder(std::filesystem::path const& folder) override;
    Result<void> create_directories(std::filesystem::path const& folder) override;
    // Journaled and armed as create_directories: to a test both make folders.
    Result<void> create_private_directories(std::filesystem::path const& folder) override;
    Result<std::string> read_file(std::filesystem::path const& path) override;
    Result<void> write_file(
        std::filesystem::path const& path, std::string_view bytes, Durability durability) override;
    Result<void> rename(std::filesystem::path const& from, std::filesystem::path const& to) override;
    Result<void> remove_file(std::filesystem::path const& path) override;
    Result<void> remove_folder(std::filesystem::path const& folder) override;
    Result<void> remove_tree(std::filesystem::path const& path) override;
    Result<void> hard_link(std::filesystem::path const& existing, std::filesystem::path const& link) override;
    Result<void> copy_file(std::filesystem::path const& from, std::filesystem::path const& to) override;
    Result<void> sync_folder(std::filesystem::path const& folder) override;
    Result<ReadableFile> open_for_reading(std::filesystem::path const& path) override;
    Result<WritableFile> open_for_writing(std::filesystem::path const& path, WriteStart start) override;
    std::shared_ptr<FileSystem> walked_from(std::filesystem::path const& root) override;

private:
    struct ArmedFault {
        std::size_t ordinal;
        int error_code;
        std::optional<FileOperation> kind;
    };

    struct Shared {
        std::mutex mutex;
        std::vector<ArmedFault> faults;
        std::vector<FileOperationRecord> journal;
        std::array<std::size_t, file_operation_kinds> counts_by_kind {};
    };

    FaultInjectingFileSystem(std::shared_ptr<FileSystem> inner, std::shared_ptr<Shared> shared);

    // Records the operation; answers the error code when it must fail.
    std::optional<int> enter(FileOperation operation, std::filesystem::path const& path,
        std::filesystem::path const& second_path = {});

    std::shared_ptr<FileSystem> m_owned_inner;
    FileSystem& m_inner;
    std::shared_ptr<Shared> m_shared;
};

} // namespace tervak::platform
