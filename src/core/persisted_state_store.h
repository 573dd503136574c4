#pragma once

#include "base/result.h"
#include "core/persisted_state.h"
#include "platform/file_system.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace tervak::core {

// The one way to state.json. Every load, save and load-change-save of the
// process goes through one store, so two saves never interleave and a
// load-change-save of one command never undoes a change that another made
// meanwhile (as long as both use `update`).
class PersistedStateStore {
public:
    explicit PersistedStateStore(platform::FileSystem& files);

    // The record of state.json, brought up to date: protected texts decrypted,
    // the legacy "auth-token" file imported, a blank or legacy manifest address
    // replaced, a malformed visitor id renewed; a load that changed something
    // saves at once. Without a file, the default record (nothing written).
    // Fails with the text of state_file_path or launcher_data_dir,
    // "Не удалось прочитать state.json: <error>", "Некорректный state.json:
    // <reader's text>", the texts of the protected-text readers, or the text of
    // a save made by the load.
    Result<PersistedState> load();

    // Writes the record: debug-QA fields at their defaults unless `debqa` is
    // true, credentials and manifest addresses protected, the file replaced
    // atomically; then removes the legacy "auth-token" file. `state` itself is
    // not changed. Fails with the text of state_file_path,
    // "Не удалось создать папку состояния: <error>", the texts of the
    // protection, "Не удалось подготовить данные авторизации: <reason>",
    // "Не удалось сериализовать состояние: <reason>" or state_save_error.
    Result<void> save(PersistedState const& state);

    // Load, change, save with no other load or save of this store in between.
    // When `change` fails nothing is saved and its text is answered. Answers
    // the record as saved (plaintext included). `change` may itself use the
    // store on the same thread (the lock is recursive), though its own saves
    // are then overwritten by the final one.
    Result<PersistedState> update(std::function<Result<void>(PersistedState&)> const& change);

    // For a command that works on a copy it loaded earlier: makes `change` on
    // that copy and, through `update`, on the record as state.json holds it
    // now, so that what other commands saved meanwhile stays. Fails as
    // `update`; the copy is changed either way.
    Result<void> update_fields(PersistedState& copy, std::function<void(PersistedState&)> const& change);

private:
    Result<PersistedState> load_locked();
    Result<void> save_locked(PersistedState const& state);
    Result<void> import_legacy_token(PersistedState& state);

    platform::FileSystem& m_files;
    std::recursive_mutex m_mutex;
};

// The store of the process, over the system's file system.
PersistedStateStore& persisted_state_store();

// persisted_state_store().load(), .save(state) and .update(change).
Result<PersistedState> load_persisted_state();
Result<void> save_persisted_state(PersistedState const& state);
Result<PersistedState> update_persisted_state(std::function<Result<void>(PersistedState&)> const& change);
// persisted_state_store().update_fields(copy, change).
Result<void> update_persisted_fields(
    PersistedState& copy, std::function<void(PersistedState&)> const& change);

// "Не удалось сохранить state.json: " followed by the file-system error.
std::string state_save_error(std::string_view file_error);

// The record when state.json does not exist: every field at its default, the
// shipping executable, a new visitor id and the address of game_manifest_url.
PersistedState default_persisted_state();

} // namespace tervak::core
