#include "core/persisted_state_store.h"

#include "core/data_folder.h"
#include "core/data_folder_ownership.h"
#include "core/encrypted_auth_data.h"
#include "core/manifest_address.h"
#include "core/secret_protection.h"
#include "core/text_file.h"
#include "core/text_trim.h"
#include "core/tracker_lvid.h"
#include "platform/file_operations.h"

namespace tervak::core {

namespace {

constexpr std::string_view legacy_token_file_name = "auth-token";
constexpr std::string_view read_error_prefix = "Не удалось прочитать state.json: ";

// Outside debug-QA mode a save writes the debug-QA settings at their defaults,
// so that switching the mode off also forgets what it chose.
void reset_debqa_fields(PersistedState& state)
{
    state.debqa_ignore_manifest_executable = false;
    state.debqa_check_updates = false;
    state.oauth_environment = OAuthEnvironment::Stage4;
    state.oauth_environment_selected = false;
    state.game_source = GameSource::Release;
    state.installed_game_source.reset();
    state.custom_manifest_url.reset();
    state.encrypted_custom_manifest_url.reset();
    state.local_game_dir.reset();
}

// The copy that gets written: its protected texts rebuilt from the plaintext,
// never taken over from a load.
Result<PersistedState> prepared_for_writing(PersistedState const& state)
{
    auto copy = state;
    if (!copy.debqa_enabled())
        reset_debqa_fields(copy);
    copy.encrypted_auth.reset();
    if (copy.yandex_id || copy.auth_token)
        copy.encrypted_auth = TRY(protect_auth_data({ copy.yandex_id, copy.auth_token }));
    copy.encrypted_manifest_url = TRY(protect_text(copy.manifest_url));
    copy.encrypted_custom_manifest_url.reset();
    if (copy.custom_manifest_url && !is_blank(*copy.custom_manifest_url))
        copy.encrypted_custom_manifest_url = TRY(protect_text(*copy.custom_manifest_url));
    return copy;
}

// The plaintext companions of the protected texts read from the file. The
// credentials found there replace any plaintext ones of an older file.
Result<void> decrypt_protected_fields(PersistedState& state)
{
    if (state.encrypted_auth) {
        auto credentials = TRY(unprotect_auth_data(*state.encrypted_auth));
        state.yandex_id = std::move(credentials.yandex_id);
        state.auth_token = std::move(credentials.auth_token);
    }
    if (state.encrypted_manifest_url)
        state.manifest_url = TRY(unprotect_text(*state.encrypted_manifest_url));
    if (state.encrypted_custom_manifest_url)
        state.custom_manifest_url = TRY(unprotect_text(*state.encrypted_custom_manifest_url));
    return {};
}

std::filesystem::path temporary_path_of(std::filesystem::path target)
{
    return target.replace_extension("tmp");
}

} // namespace

PersistedState default_persisted_state()
{
    PersistedState state;
    state.executable = std::string(default_game_executable);
    state.mytracker_lvid = new_tracker_lvid();
    state.manifest_url = game_manifest_url();
    return state;
}

std::string state_save_error(std::string_view file_error)
{
    return "Не удалось сохранить state.json: " + std::string(file_error);
}

PersistedStateStore::PersistedStateStore(platform::FileSystem& files)
    : m_files(files)
{
}

Result<PersistedState> PersistedStateStore::load()
{
    std::scoped_lock lock(m_mutex);
    return load_locked();
}

Result<void> PersistedStateStore::save(PersistedState const& state)
{
    std::scoped_lock lock(m_mutex);
    return save_locked(state);
}

Result<PersistedState> PersistedStateStore::update(std::function<Result<void>(PersistedState&)> const& change)
{
    std::scoped_lock lock(m_mutex);
    auto state = TRY(load_locked());
    TRY(change(state));
    TRY(save_locked(state));
    return state;
}

Result<void> PersistedStateStore::update_fields(
    PersistedState& copy, std::function<void(PersistedState&)> const& change)
{
    change(copy);
    TRY(update([&](PersistedState& current) -> Result<void> {
        change(current);
        return {};
    }));
    return {};
}

Result<PersistedState> PersistedStateStore::load_locked()
{
    auto const path = TRY(state_file_path());
    // Only a file that is really absent gives the defaults: any other error
    // (no permission, say) must not lead the next save to overwrite the
    // player's real state with them.
    auto const status = m_files.status(path, platform::LinkHandling::follow);
    if (!status)
        return failure(std::string(read_error_prefix) + status.error());
    if (status->type == platform::FileType::not_found)
        return default_persisted_state();

    auto const text = TRY_WITH_PREFIX(read_error_prefix, read_text_file(path, m_files));
    auto state = TRY_WITH_PREFIX("Некорректный state.json: ", parse_persisted_state(text));
    bool const credentials_were_protected = state.encrypted_auth.has_value();
    bool save_needed = !state.encrypted_manifest_url.has_value();
    TRY(decrypt_protected_fields(state));
    TRY(import_legacy_token(state));

    if (is_blank(state.manifest_url) || is_legacy_default_manifest_url(state.manifest_url)) {
        // The built-in release address is itself a legacy default, so that a
        // state holding it follows the configuration; rewriting the file when
        // the address stays the same would only make every load a save.
        auto current = game_manifest_url();
        save_needed = save_needed || current != state.manifest_url;
        state.manifest_url = std::move(current);
    }
    if (!is_valid_tracker_lvid(state.mytracker_lvid)) {
        state.mytracker_lvid = new_tracker_lvid();
        TRY(save_locked(state));
        return state;
    }
    // Plaintext credentials of an older file get written protected.
    if (!credentials_were_protected && (state.yandex_id || state.auth_token))
        save_needed = true;
    if (save_needed)
        TRY(save_locked(state));
    return state;
}

Result<void> PersistedStateStore::import_legacy_token(PersistedState& state)
{
    if (state.auth_token)
        return {};
    auto const token_path = TRY(launcher_data_dir()) / legacy_token_file_name;
    auto const content = read_text_file(token_path, m_files);
    if (!content)
        return {};
    auto const token = trim_whitespace(*content);
    if (token.empty())
        return {};
    state.auth_token = std::string(token);
    TRY(save_locked(state));
    // The save removed the file already; this only repeats that, harmlessly.
    (void)m_files.remove_file(token_path);
    return {};
}

Result<void> PersistedStateStore::save_locked(PersistedState const& state)
{
    auto const path = TRY(state_file_path());
    TRY_WITH_PREFIX("Не удалось создать папку состояния: ", create_data_folder(path.parent_path(), m_files));
    auto const prepared = TRY(prepared_for_writing(state));
    auto const text
        = TRY_WITH_PREFIX("Не удалось сериализовать состояние: ", persisted_state_file_text(prepared));
    // The whole file or nothing: a half-written state.json would stop every
    // later start of the launcher.
    auto const replaced = platform::replace_file_atomically(m_files, path, temporary_path_of(path), text);
    if (!replaced)
        return failure(state_save_error(replaced.error().text));
    if (auto const data_dir = launcher_data_dir())
        (void)m_files.remove_file(*data_dir / legacy_token_file_name);
    return {};
}

PersistedStateStore& persisted_state_store()
{
    static PersistedStateStore store(platform::system_file_system());
    return store;
}

Result<PersistedState> load_persisted_state() { return persisted_state_store().load(); }

Result<void> save_persisted_state(PersistedState const& state) { return persisted_state_store().save(state); }

Result<PersistedState> update_persisted_state(std::function<Result<void>(PersistedState&)> const& change)
{
    return persisted_state_store().update(change);
}

Result<void> update_persisted_fields(PersistedState& copy, std::function<void(PersistedState&)> const& change)
{
    return persisted_state_store().update_fields(copy, change);
}

} // namespace tervak::core
