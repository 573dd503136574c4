/*
 * Wraps a file system so that a before hook and an after hook run around its operations, each told
 * the kind of operation and one path. The overrides hand their call as a lambda to one private
 * template, which runs the before hook, the call and the after hook in that order and returns the
 * call's result unchanged. A walked view is wrapped again with the same hooks, so operations made
 * through it are observed too.
 */
#pragma once

#include "platform/file_system.h"
#include "support/fault_injecting_file_system.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace tervak::test {

// Passes every operation to the system's file system and calls a hook before
// and after each, so a test can hold an operation back or end the process
// right after one.
class ObservedFileSystem final : public platform::FileSystem {
public:
    using Hook = std::function<void(platform::FileOperation, std::filesystem::path const&)>;

    // Wraps the system's file system through the default initialiser of m_inner. Either hook may
    // be empty and is then skipped.
    ObservedFileSystem(Hook before, Hook after)
        : m_before(std::move(before))
        , m_after(std::move(after))
    {
    }

    // Observes another file system (a walked view) with the same hooks.
    ObservedFileSystem(std::shared_ptr<platform::FileSystem> inner, Hook before, Hook after)
        : m_owned_inner(std::move(inner))
        , m_inner(*m_owned_inner)
        , m_before(std::move(before))
        , m_after(std::move(after))
    {
    }

    Result<platform::FileStatus> status(
        std::filesystem::path const& path, platform::LinkHandling links) override
    {
        // The lambda can capture by reference because observe runs it before returning.
        return observe(platform::FileOperation::status, path, [&] { return m_inner.status(path, links); });
    }
    Result<std::vector<platform::FolderEntry>> list_folder(std::filesystem::path const& folder) override
    {
        return observe(
            platform::FileOperation::list_folder, folder, [&] { return m_inner.list_folder(folder); });
    }
    Result<void> create_directories(std::filesystem::path const& folder) override
    {
        return observe(platform::FileOperation::create_directories, folder,
            [&] { return m_inner.create_directories(folder); });
    }
    Result<void> create_private_directories(std::filesystem::path const& folder) override
    {
        // Reported as create_directories, so a hook cannot tell a private folder from an ordinary
        // one.
        return observe(platform::FileOperation::create_directories, folder,
            [&] { return m_inner.create_private_directories(folder); });
    }
    Result<std::string> read_file(std::filesystem::path const& path) override
    {
        return observe(platform::FileOperation::read_file, path, [&] { return m_inner.read_file(path); });
    }
    Result<void> write_file(
        std::filesystem::path const& path, std::string_view bytes, platform::Durability durability) override
    {
        return observe(platform::FileOperation::write_file, path,
            [&] { return m_inner.write_file(path, bytes, durability); });
    }
    Result<void> rename(std::filesystem::path const& from, std::filesystem::path const& to) override
    {
        // Hooks get the source path alone. A test that needs to recognise the destination has to
        // watch the source that goes with it.
        return observe(platform::FileOperation::rename, from, [&] { return m_inner.rename(from, to); });
    }
    Result<void> remove_file(std::filesystem::path const& path) override
    {
        return observe(platform::FileOperation::remove_file, path, [&] { return m_inner.remove_file(path); });
    }
    Result<void> remove_folder(std::filesystem::path const& folder) override
    {
        return observe(
            platform::FileOperation::remove_folder, folder, [&] { return m_inner.remove_folder(folder); });
    }
    Result<void> remove_tree(std::filesystem::path const& path) override
    {
        return observe(platform::FileOperation::remove_tree, path, [&] { return m_inner.remove_tree(path); });
    }
    Result<void> hard_link(std::filesystem::path const& existing, std::filesystem::path const& link) override
    {
        // The path reported is the existing file, not the new link.
        return observe(
            platform::FileOperation::hard_link, existing, [&] { return m_inner.hard_link(existing, link); });
    }
    Result<void> copy_file(std::filesystem::path const& from, std::filesystem::path const& to) override
    {
        // As with rename, the path reported is the source.
        return observe(platform::FileOperation::copy_file, from, [&] { return m_inner.copy_file(from, to); });
    }
    Result<void> sync_folder(std::filesystem::path const& folder) override
    {
        return observe(
            platform::FileOperation::sync_folder, folder, [&] { return m_inner.sync_folder(folder); });
    }

    Result<platform::ReadableFile> open_for_reading(std::filesystem::path const& path) override
    {
        // The hooks surround the opening only. The file returned is the inner file system's own,
        // so reads made through it reach no hook.
        return observe(
            platform::FileOperation::open_for_reading, path, [&] { return m_inner.open_for_reading(path); });
    }
    Result<platform::WritableFile> open_for_writing(
        std::filesystem::path const& path, platform::WriteStart start) override
    {
        // Writes through the returned file pass no hook either. The after hook here runs once the
        // file is open, before the caller has written anything to it.
        return observe(platform::FileOperation::open_for_writing, path,
            [&] { return m_inner.open_for_writing(path, start); });
    }
    std::shared_ptr<platform::FileSystem> walked_from(std::filesystem::path const& root) override
    {
        // Making the view calls no hook. The new wrapper owns the inner view and gets copies of
        // the hooks, so a counter must be captured by reference or pointer if both wrappers are to
        // share it.
        return std::make_shared<ObservedFileSystem>(m_inner.walked_from(root), m_before, m_after);
    }

private:
    // The result is held until the after hook returns, so a hook that ends the process does so
    // with the operation done but its caller not yet told. The after hook runs on failure too and
    // is not given the outcome. Hooks run on the calling thread without a lock, so a hook used
    // from several threads must guard its own state.
    template<class Operation>
    std::invoke_result_t<Operation> observe(
        platform::FileOperation operation, std::filesystem::path const& path, Operation run)
    {
        if (m_before)
            m_before(operation, path);
        auto result = run();
        if (m_after)
            m_after(operation, path);
        return result;
    }

    // Declared before m_inner because members are initialised in this order and the reference is
    // bound to what this pointer holds. It keeps a walked view alive and stays null when the
    // system's file system is used, so the pointer passed in must not be null.
    std::shared_ptr<platform::FileSystem> m_owned_inner;
    // The default applies to the constructor that takes only hooks; the other one binds the
    // reference to the file system it owns.
    platform::FileSystem& m_inner = platform::system_file_system();
    Hook m_before;
    Hook m_after;
};

} // namespace tervak::test
