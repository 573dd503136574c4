#include "support/fault_injecting_file_system.h"

#include "platform/os_error.h"

namespace tervak::platform {

FaultInjectingFileSystem::FaultInjectingFileSystem(FileSystem& inner)
    : m_inner(inner)
{
}

void FaultInjectingFileSystem::fail_nth(
    std::size_t ordinal, int error_code, std::optional<FileOperation> kind)
{
    std::lock_guard const lock(m_mutex);
    m_faults.push_back(ArmedFault { ordinal, error_code, kind });
}

std::vector<FileOperationRecord> FaultInjectingFileSystem::journal() const
{
    std::lock_guard const lock(m_mutex);
    return m_journal;
}

std::optional<int> FaultInjectingFileSystem::enter(
    FileOperation operation, std::filesystem::path const& path, std::filesystem::path const& second_path)
{
    std::lock_guard const lock(m_mutex);
    std::size_t const overall = m_journal.size() + 1;
    std::size_t const of_kind = ++m_counts_by_kind[static_cast<std::size_t>(operation)];
    std::optional<int> error_code;
    for (auto const& fault : m_faults) {
        bool const hit
            = fault.kind ? (*fault.kind == operation && fault.ordinal == of_kind) : fault.ordinal == overall;
        if (hit) {
            error_code = fault.error_code;
            break;
        }
    }
    m_journal.push_back(FileOperationRecord { operation, path, second_path, error_code });
    return error_code;
}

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

#undef TERVAK_INJECT

} // namespace tervak::platform
