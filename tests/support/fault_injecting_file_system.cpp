/*
 * Each file operation first calls enter(), which numbers it, looks for a matching armed fault and
 * journals it. A match makes the operation return the error text at once; otherwise the inner file
 * system gets the same arguments. Counters, faults and journal sit in one mutex-guarded Shared
 * object, held by a wrapper and the views walked from it. Numbers run from the wrapper's first
 * operation, so a fault must be armed before its turn comes.
 */
#include "support/fault_injecting_file_system.h"

#include "platform/os_error.h"

namespace tervak::platform {

// m_owned_inner stays null here, so the caller must keep `inner` alive while this wrapper is used.
FaultInjectingFileSystem::FaultInjectingFileSystem(FileSystem& inner)
    : m_inner(inner)
    , m_shared(std::make_shared<Shared>())
{
}

// m_owned_inner is declared before m_inner and so is initialised first; with the members swapped,
// m_inner would be bound through a pointer not yet set.
FaultInjectingFileSystem::FaultInjectingFileSystem(
    std::shared_ptr<FileSystem> inner, std::shared_ptr<Shared> shared)
    : m_owned_inner(std::move(inner))
    , m_inner(*m_owned_inner)
    , m_shared(std::move(shared))
{
}

// Earlier operations count: after three of them, ordinal 4 without a kind means the next one,
// while ordinals 0 to 3 no longer match anything.
void FaultInjectingFileSystem::fail_nth(
    std::size_t ordinal, int error_code, std::optional<FileOperation> kind)
{
    std::lock_guard const lock(m_shared->mutex);
    m_shared->faults.push_back(ArmedFault { ordinal, error_code, kind });
}

std::vector<FileOperationRecord> FaultInjectingFileSystem::journal() const
{
    std::lock_guard const lock(m_shared->mutex);
    return m_shared->journal;
}

// For status, rename, status the third call has overall 3 and of_kind 2, so the faults {2, ENOSPC,
// status} and {3, EACCES, no kind} both hit, and the one armed first gives the code.
std::optional<int> FaultInjectingFileSystem::enter(
    FileOperation operation, std::filesystem::path const& path, std::filesystem::path const& second_path)
{
    std::lock_guard const lock(m_shared->mutex);
    // Taken before the push below: the journal holds one record per earlier call, so its size plus
    // one is this call's number.
    std::size_t const overall = m_shared->journal.size() + 1;
    // The enum value is the index, so a new enumerator needs file_operation_kinds raised with it.
    std::size_t const of_kind = ++m_shared->counts_by_kind[static_cast<std::size_t>(operation)];
    std::optional<int> error_code;
    for (auto const& fault : m_shared->faults) {
        bool const hit
            = fault.kind ? (*fault.kind == operation && fault.ordinal == of_kind) : fault.ordinal == overall;
        if (hit) {
            error_code = fault.error_code;
            break;
        }
    }
    // Failed operations are recorded too and so keep their number. An error from the inner file
    // system does not show here, as it comes later.
    m_shared->journal.push_back(FileOperationRecord { operation, path, second_path, error_code });
    return error_code;
}

// A macro because the return has to leave the calling method, before the inner file system is
// touched.
#define TERVAK_INJECT(...)                                                                                   \
    if (auto const code = enter(__VA_ARGS__))                                                                \
        return failure(os_error_text(*code));

Result<FileStatus> FaultInjectingFileSystem::status(std::filesystem::path const& path, LinkHandling links)
{
    TERVAK_INJECT(FileOperation::status, path)
    return m_inner.status(path, links);
}

Result<std::vector<FolderEntry>> FaultInjectingFileSystem::list_folder(std::filesystem::path const& folder)
{
    TERVAK_INJECT(FileOperation::list_folder, folder)
    return m_inner.list_folder(folder);
}

Result<void> FaultInjectingFileSystem::create_directories(std::filesystem::path const& folder)
{
    TERVAK_INJECT(FileOperation::create_directories, folder)
    return m_inner.create_directories(folder);
}

Result<void> FaultInjectingFileSystem::create_private_directories(std::filesystem::path const& folder)
{
    TERVAK_INJECT(FileOperation::create_directories, folder)
    return m_inner.create_private_directories(folder);
}

Result<std::string> FaultInjectingFileSystem::read_file(std::filesystem::path const& path)
{
    TERVAK_INJECT(FileOperation::read_file, path)
    return m_inner.read_file(path);
}

Result<void> FaultInjectingFileSystem::write_file(
    std::filesystem::path const& path, std::string_view bytes, Durability durability)
{
    TERVAK_INJECT(FileOperation::write_file, path)
    return m_inner.write_file(path, bytes, durability);
}

Result<void> FaultInjectingFileSystem::rename(
    std::filesystem::path const& from, std::filesystem::path const& to)
{
    TERVAK_INJECT(FileOperation::rename, from, to)
    return m_inner.rename(from, to);
}

Result<void> FaultInjectingFileSystem::remove_file(std::filesystem::path const& path)
{
    TERVAK_INJECT(FileOperation::remove_file, path)
    return m_inner.remove_file(path);
}

Result<void> FaultInjectingFileSystem::remove_folder(std::filesystem::path const& folder)
{
    TERVAK_INJECT(FileOperation::remove_folder, folder)
    return m_inner.remove_folder(folder);
}

Result<void> FaultInjectingFileSystem::remove_tree(std::filesystem::path const& path)
{
    TERVAK_INJECT(FileOperation::remove_tree, path)
    return m_inner.remove_tree(path);
}

Result<void> FaultInjectingFileSystem::hard_link(
    std::filesystem::path const& existing, std::filesystem::path const& link)
{
    TERVAK_INJECT(FileOperation::hard_link, existing, link)
    return m_inner.hard_link(existing, link);
}

Result<void> FaultInjectingFileSystem::copy_file(
    std::filesystem::path const& from, std::filesystem::path const& to)
{
    TERVAK_INJECT(FileOperation::copy_file, from, to)
    return m_inner.copy_file(from, to);
}

Result<void> FaultInjectingFileSystem::sync_folder(std::filesystem::path const& folder)
{
    TERVAK_INJECT(FileOperation::sync_folder, folder)
    return m_inner.sync_folder(folder);
}

Result<ReadableFile> FaultInjectingFileSystem::open_for_reading(std::filesystem::path const& path)
{
    TERVAK_INJECT(FileOperation::open_for_reading, path)
    return m_inner.open_for_reading(path);
}

Result<WritableFile> FaultInjectingFileSystem::open_for_writing(
    std::filesystem::path const& path, WriteStart start)
{
    TERVAK_INJECT(FileOperation::open_for_writing, path)
    return m_inner.open_for_writing(path, start);
}

#undef TERVAK_INJECT

// Making a view is neither counted nor journaled. Plain new is used because make_shared cannot
// reach the private constructor.
std::shared_ptr<FileSystem> FaultInjectingFileSystem::walked_from(std::filesystem::path const& root)
{
    return std::shared_ptr<FileSystem>(new FaultInjectingFileSystem(m_inner.walked_from(root), m_shared));
}

} // namespace tervak::platform
