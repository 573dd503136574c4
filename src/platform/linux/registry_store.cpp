/*
 * Keeps a registry hive as one document in the user's configuration folder and mirrors parts of it
 * into desktop entries. Each operation works out the paths, takes a file lock, loads the whole
 * document and runs a small callback on it: read_store under a shared lock, change_store under an
 * exclusive one. Nothing is cached between calls, so the lock must be held from the load until the
 * document and the desktop have been written. Keys are normalized, and texts to be stored are
 * checked, before the lock is taken.
 */
#include "platform/registry.h"

#include "base/utf8_validation.h"
#include "platform/linux/registry_document.h"
#include "platform/linux/registry_error.h"
#include "platform/linux/registry_projection.h"
#include "platform/linux/small_files.h"
#include "platform/linux/unique_fd.h"
#include "platform/user_folders.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>

namespace tervak::platform {

namespace {

using namespace linux_backend;

constexpr std::string_view hive_name = "HKEY_CURRENT_USER";

struct StoreFiles {
    std::filesystem::path document;
    std::filesystem::path lock;
    ProjectionFolders desktop;
};

// Both folders must be known even for a read, since the desktop's paths are worked out along with
// the document's. With a configuration folder of /c the document is
// /c/tervak/registry/HKEY_CURRENT_USER.json.
Result<StoreFiles> store_files()
{
    auto const config = user_config_dir();
    auto const data = user_data_dir();
    if (!config || !data)
        return failure(
            registry_error_text("The system cannot find the file specified.", registry_file_not_found));
    auto const folder = *config / "tervak" / "registry";
    // The lock is a file of its own because the document is replaced by a rename: a lock held on
    // the document would stay with the old file, while the next process could lock the new one at
    // the same time.
    return StoreFiles { folder / (std::string(hive_name) + ".json"),
        folder / (std::string(hive_name) + ".lock"),
        ProjectionFolders { *data / "applications", *config / "autostart", *config / "mimeapps.list" } };
}

enum class Access { read, change };

// The hive's lock for one operation, so that two launchers (or two threads,
// each with a descriptor of its own) never interleave a read and a replace.
Result<UniqueFd> lock_store(StoreFiles const& files, Access access)
{
    // The folder is made even for a read, since O_CREAT makes the lock file but not its folder;
    // the later replacement of the document relies on it too.
    if (auto made = create_folders(files.lock.parent_path()); !made)
        return failure(registry_os_error_text(made.error()));
    UniqueFd fd(::open(files.lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return failure(registry_os_error_text(errno));
    int const operation = access == Access::read ? LOCK_SH : LOCK_EX;
    // A signal may interrupt the wait, which is then taken up again. The lock lasts as long as the
    // returned descriptor stays open.
    while (::flock(fd.get(), operation) != 0) {
        if (errno != EINTR)
            return failure(registry_os_error_text(errno));
    }
    return fd;
}

Result<RegistryDocument> load_document(StoreFiles const& files)
{
    auto const text = read_file_if_present(files.document);
    if (!text)
        return failure(registry_os_error_text(text.error()));
    if (!*text)
        return RegistryDocument {};
    // A document that does not parse fails the operation, so change_store stops before it could
    // overwrite it.
    return RegistryDocument::parse(**text);
}

Result<void> check_text(std::string_view text)
{
    if (!base::is_valid_utf8(text))
        return failure(registry_error_text("The parameter is incorrect.", registry_invalid_parameter));
    return {};
}

template<class T>
Result<T> read_store(std::function<Result<T>(RegistryDocument const&)> const& read)
{
    auto const files = TRY(store_files());
    auto const lock = TRY(lock_store(files, Access::read));
    // The loaded document lasts only until this statement ends, so `read` must return copies and
    // not pointers into it.
    return read(TRY(load_document(files)));
}

// Runs `change` on the hive and, when it changed anything, stores the result
// and brings the desktop in line with it. A change that the desktop cannot
// carry is refused before anything is written; one whose entries fail to be
// written leaves the hive as it was, so that the same change tried again is
// still a change.
template<class T>
Result<T> change_store(std::function<Result<T>(RegistryDocument&)> const& change)
{
    auto const files = TRY(store_files());
    auto const lock = TRY(lock_store(files, Access::change));
    auto const original = TRY(load_document(files));
    auto changed = original;
    auto answer = TRY(change(changed));
    // Writing a value that is already there, or deleting one that is not, ends here without
    // touching the document or the desktop. The answer still goes back, such as false for a delete
    // that found nothing.
    if (changed == original)
        return answer;
    auto const after = TRY(project_registry(changed, files.desktop));
    // A document edited by hand may hold what the desktop cannot; then there
    // is nothing of it on the desktop to take away.
    auto const before = project_registry(original, files.desktop).value_or(DesktopProjection {});
    // Files change from here on; a failure in the steps above leaves both the document and the
    // desktop as they were.
    if (auto written = replace_file_with_mode(files.document, changed.serialize(), 0600); !written)
        return failure(registry_os_error_text(written.error()));
    if (auto projected = apply_projection(before, after, files.desktop); !projected) {
        // Whatever part of the desktop was already brought forward goes back
        // as far as it can.
        (void)replace_file_with_mode(files.document, original.serialize(), 0600);
        (void)apply_projection(after, before, files.desktop);
        return failure(projected.error());
    }
    return answer;
}

class StoreRegistry final : public Registry {
public:
    Result<void> create_key(std::string_view key) override
    {
        auto const path = TRY(RegistryDocument::normalized_path(key));
        TRY(check_text(path));
        TRY(change_store<bool>([&](RegistryDocument& document) -> Result<bool> {
            document.create_key(path);
            return true;
        }));
        return {};
    }

    Result<std::optional<RegistryData>> read_value(std::string_view key, std::string_view name) override
    {
        auto const path = TRY(RegistryDocument::normalized_path(key));
        return read_store<std::optional<RegistryData>>(
            [&](RegistryDocument const& document) -> Result<std::optional<RegistryData>> {
                auto const* stored = document.find_key(path);
                auto const* value = stored ? find_value(*stored, name) : nullptr;
                // A missing key and a missing value both give an empty optional, which is a
                // success; failure is kept for a key that cannot be normalized or a store that
                // cannot be read.
                if (value == nullptr)
                    return std::optional<RegistryData> {};
                return value->data;
            });
    }

    Result<void> write_value(std::string_view key, std::string_view name, RegistryData data) override
    {
        auto const path = TRY(RegistryDocument::normalized_path(key));
        TRY(check_text(path));
        TRY(check_text(name));
        if (auto const* text = std::get_if<std::string>(&data))
            TRY(check_text(*text));
        TRY(change_store<bool>([&](RegistryDocument& document) -> Result<bool> {
            set_value(document.create_key(path), RegistryValue { std::string(name), data });
            return true;
        }));
        return {};
    }

    Result<bool> delete_value(std::string_view key, std::string_view name) override
    {
        auto const path = TRY(RegistryDocument::normalized_path(key));
        return change_store<bool>([&](RegistryDocument& document) -> Result<bool> {
            auto* stored = document.find_key(path);
            return stored != nullptr && remove_value(*stored, name);
        });
    }

    Result<bool> delete_key(std::string_view key) override
    {
        auto const path = TRY(RegistryDocument::normalized_path(key));
        // An empty path is the hive itself, which cannot be deleted as a key.
        if (path.empty())
            return failure(registry_error_text("The parameter is incorrect.", registry_invalid_parameter));
        return change_store<bool>(
            [&](RegistryDocument& document) -> Result<bool> { return document.delete_key(path); });
    }

    Result<std::optional<RegistryKeyContents>> read_key(std::string_view key) override
    {
        auto const path = TRY(RegistryDocument::normalized_path(key));
        return read_store<std::optional<RegistryKeyContents>>(
            [&](RegistryDocument const& document) -> Result<std::optional<RegistryKeyContents>> {
                auto const* stored = document.find_key(path);
                // The root counts as existing even when no key is found for it: an empty path then
                // gives its subkeys and no values, where another unknown key gives an empty
                // optional.
                if (stored == nullptr && !path.empty())
                    return std::optional<RegistryKeyContents> {};
                RegistryKeyContents contents;
                if (stored != nullptr)
                    contents.values = stored->values;
                contents.subkeys = document.subkey_names(path);
                return contents;
            });
    }
};

} // namespace

Registry& current_user_registry()
{
    static StoreRegistry instance;
    return instance;
}

} // namespace tervak::platform
