#include "commands/launcher_settings.h"

#include "core/persisted_state_store.h"
#include "core/text_trim.h"
#include "game/download_pacing.h"
#include "game/game_executable.h"
#include "game/install_folder.h"
#include "game_commands/game_file_operation_guard.h"
#include "platform/file_system.h"
#include "self_management/launch_at_startup.h"
#include "self_management/launcher_copy.h"
#include "json/write.h"

#include <functional>
#include <optional>
#include <system_error>

namespace tervak::commands {

namespace {

constexpr std::uint64_t max_speed_limit_kbps = 1048576;

Result<LauncherSettings> settings_of(core::PersistedState const& state)
{
    LauncherSettings settings;
    settings.install_dir = state.install_dir;
    settings.default_install_dir = game::path_text(TRY(game::default_install_dir()));
    settings.launch_at_startup = state.launch_at_startup;
    settings.reopen_after_game_exit = state.reopen_after_game_exit;
    settings.close_action = state.close_action;
    settings.download_speed_limit_kbps = state.download_speed_limit_kbps;
    return settings;
}

// Load, change, save under the store's lock, so that a command running
// meanwhile neither loses this change nor has its own undone; then answer a
// fresh reading of the settings.
Result<LauncherSettings> change_settings(std::function<void(core::PersistedState&)> const& change)
{
    TRY(core::update_persisted_state([&](core::PersistedState& state) -> Result<void> {
        change(state);
        return {};
    }));
    return get_launcher_settings();
}

Result<LauncherState> change_debqa_setting(std::function<void(core::PersistedState&)> const& change)
{
    TRY(core::update_persisted_state([&](core::PersistedState& state) -> Result<void> {
        if (!state.debqa_enabled())
            return failure("Настройка доступна только при debqa: true");
        change(state);
        return {};
    }));
    return get_launcher_state();
}

// The outermost of `folder` and the folders above it that do not exist yet:
// what making `folder` creates. None when `folder` is there already.
std::optional<std::filesystem::path> first_missing_folder(
    platform::FileSystem& files, std::filesystem::path const& folder)
{
    std::optional<std::filesystem::path> missing;
    for (auto at = folder; !at.empty(); at = at.parent_path()) {
        auto const status = files.status(at, platform::LinkHandling::no_follow);
        if (!status || status->type != platform::FileType::not_found)
            break;
        missing = at;
        // The root names itself as its parent: never walk on from it.
        if (at == at.parent_path())
            break;
    }
    return missing;
}

// Takes away what a refused change of the install folder made in `folder`:
// the launcher's copy and its data folder, then the folders up to `made`
// (the outermost it created) as far as nothing else stands in them. What
// cannot be removed stays; the refusal is what the player is told.
void remove_made_folder(
    platform::FileSystem& files, std::filesystem::path const& folder, std::filesystem::path const& made)
{
    (void)files.remove_file(folder / "Tervak.exe");
    (void)files.remove_tree(folder / "launcher");
    // `made` is `folder` or a folder above it, so the walk up ends there.
    auto at = folder;
    while (files.remove_folder(at) && at != made)
        at = at.parent_path();
}

} // namespace

nlohmann::ordered_json serialize_launcher_settings(LauncherSettings const& settings)
{
    // Texts, booleans, an enumeration and a number: writing cannot fail.
    return *json::write_value(settings);
}

Result<LauncherSettings> get_launcher_settings() { return settings_of(TRY(core::load_persisted_state())); }

Result<LauncherSettings> set_install_dir(std::string const& install_dir)
{
    // An install, check or deletion works in the folder the state names, so
    // the folder must not change under it; holding the guard also keeps one
    // from starting until the new folder is saved.
    auto const guard = TRY(game_commands::GameFileOperationGuard::acquire());
    std::string const trimmed(core::trim_whitespace(install_dir));
    // A state that cannot be read fails the command before anything is made.
    TRY(core::load_persisted_state());
    if (trimmed.empty()) {
        return change_settings([](core::PersistedState& state) {
            state.install_dir.reset();
            state.installed_version.reset();
            state.current_path.reset();
        });
    }
    // The folder and the copy are made outside the store's lock: copying the
    // launcher takes a while, and nothing else needs the state meanwhile.
    // The same folder for every command and for the launcher's copy, whatever
    // folder each runs from, as first-run setup makes it.
    auto const folder = game::with_game_folder_name(
        TRY_WITH_PREFIX("Не удалось создать папку установки: ", game::absolute_folder(trimmed)));
    auto& files = platform::system_file_system();
    // A folder refused (a full disk takes the folder but not the launcher's
    // copy) is left as it was: what this made goes again.
    auto const made = first_missing_folder(files, folder);
    auto const undo_on_failure = [&](auto result) {
        if (!result && made)
            remove_made_folder(files, folder, *made);
        return result;
    };
    TRY_WITH_PREFIX(
        "Не удалось создать папку установки: ", undo_on_failure(files.create_directories(folder)));
    TRY(undo_on_failure(self_management::install_launcher_into_game_folder(folder)));
    auto const game_dir = folder / game::game_folder_name;
    auto const found = game::find_game_executable(game_dir);
    TRY(undo_on_failure(core::update_persisted_state([&](core::PersistedState& state) -> Result<void> {
        state.install_dir = game::path_text(folder);
        if (found) {
            state.installed_version = "external";
            state.current_path = game::path_text(game_dir);
            state.executable = found->relative_name;
        } else {
            state.installed_version.reset();
            state.current_path.reset();
        }
        return {};
    })));
    return get_launcher_settings();
}

Result<LauncherSettings> set_launch_at_startup(bool enabled)
{
    auto state = TRY(core::load_persisted_state());
    bool const previous = state.launch_at_startup;
    TRY(self_management::apply_launch_at_startup(enabled));
    auto saved = core::update_persisted_state([&](core::PersistedState& current) -> Result<void> {
        current.launch_at_startup = enabled;
        return {};
    });
    if (!saved) {
        // Keep the desktop and state.json in step: undo the entry.
        (void)self_management::apply_launch_at_startup(previous);
        return failure(std::move(saved).error());
    }
    return get_launcher_settings();
}

Result<LauncherSettings> set_reopen_after_game_exit(bool enabled)
{
    return change_settings([&](core::PersistedState& state) { state.reopen_after_game_exit = enabled; });
}

Result<LauncherSettings> set_close_action(core::CloseAction close_action)
{
    return change_settings([&](core::PersistedState& state) { state.close_action = close_action; });
}

Result<LauncherSettings> set_download_speed_limit(std::optional<std::uint64_t> limit_kbps)
{
    // A state that cannot be read fails first, as with every setter.
    TRY(core::load_persisted_state());
    if (limit_kbps == 0u)
        return failure("Ограничение скорости должно быть больше 0 КБ/с");
    if (limit_kbps && *limit_kbps > max_speed_limit_kbps)
        return failure(
            "Ограничение скорости не может превышать " + std::to_string(max_speed_limit_kbps) + " КБ/с");
    TRY(core::update_persisted_state([&](core::PersistedState& state) -> Result<void> {
        state.download_speed_limit_kbps = limit_kbps;
        return {};
    }));
    game::apply_download_speed_limit(limit_kbps);
    return get_launcher_settings();
}

std::string folder_picker_default_path(std::string const& path)
{
    std::string const trimmed(core::trim_whitespace(path));
    std::error_code error;
    if (!trimmed.empty() && std::filesystem::is_directory(trimmed, error))
        return trimmed;
    return this_pc_shell_name;
}

Result<LauncherState> set_debqa_ignore_manifest_executable(bool enabled)
{
    return change_debqa_setting(
        [&](core::PersistedState& state) { state.debqa_ignore_manifest_executable = enabled; });
}

Result<LauncherState> set_debqa_check_updates(bool enabled)
{
    return change_debqa_setting([&](core::PersistedState& state) { state.debqa_check_updates = enabled; });
}

Result<LauncherState> set_debqa_oauth_environment(core::OAuthEnvironment environment)
{
    return change_debqa_setting([&](core::PersistedState& state) {
        if (state.oauth_environment != environment) {
            // Another OAuth server means another account: sign the player out.
            state.oauth_environment = environment;
            state.yandex_id.reset();
            state.auth_token.reset();
            state.encrypted_auth.reset();
        }
        state.oauth_environment_selected = true;
    });
}

} // namespace tervak::commands
