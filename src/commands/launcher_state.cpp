/*
 * Works out what the launcher can do now by comparing the saved state with the game folder and the
 * sign-in. After an interrupted update is recovered and the state loaded, a game beside the
 * launcher may be adopted, and then either the local or the ordinary branch picks a phase. The
 * steps share one PersistedState, which each passes on corrected, so their order decides what is
 * found. The answer is built from that copy at the end.
 */
#include "commands/launcher_state.h"

#include "account/auth_credentials.h"
#include "core/data_folder.h"
#include "core/persisted_state_store.h"
#include "core/same_path.h"
#include "game/download_flags.h"
#include "game/game_executable.h"
#include "game/install_folder.h"
#include "game/installed_game_manifest.h"
#include "game/update_transaction.h"
#include "self_management/uninstallation.h"
#include "json/write.h"

#include <functional>

namespace tervak::commands {

namespace {

// A phase name with the message shown for it. Two entries may share a name: "ready" and
// "not_installed" each have a release and a local wording.
struct PhaseText {
    char const* phase;
    char const* message;
};

constexpr PhaseText unauthorized { "unauthorized", "Необходима авторизация" };
constexpr PhaseText ready { "ready", "Готово к запуску" };
constexpr PhaseText not_installed { "not_installed", "Игра не установлена" };
constexpr PhaseText installation_paused { "installation_paused", "Установка игры не завершена" };
constexpr PhaseText local_ready { "ready", "Локальная игра готова к запуску" };
constexpr PhaseText local_not_installed { "not_installed", "В выбранной папке не найдена игра" };

// Credentials that cannot be loaded count as signed out; the reason is not passed on.
bool has_credentials() { return account::load_auth_credentials().has_value(); }

// The installation fields as a change that can be made on the answer's copy
// and on state.json as it is now alike.
std::function<void(core::PersistedState&)> record_installation(
    std::string version, std::filesystem::path const& folder, std::string executable)
{
    // The change is returned and run later, so it owns its texts instead of referring to the
    // parameters.
    return [version = std::move(version), path = game::path_text(folder), executable = std::move(executable)](
               core::PersistedState& state) {
        state.installed_version = version;
        state.current_path = path;
        state.executable = executable;
    };
}

void clear_installation(core::PersistedState& state)
{
    state.installed_version.reset();
    state.current_path.reset();
    // The executable goes back to the shipping path rather than to an empty text.
    state.executable = std::string(game::shipping_executable_path());
}

// A first start of a launcher placed in an install folder whose "tervak"
// subfolder already holds the game takes that game over.
Result<void> adopt_game_beside_launcher(core::PersistedState& state)
{
    // Adoption sets this flag itself, so it happens at most once and never over a finished setup.
    if (state.setup_completed)
        return {};
    auto const exe_dir = TRY(core::launcher_exe_dir());
    auto const game_dir = exe_dir / game::game_folder_name;
    auto const found = game::find_game_executable(game_dir);
    if (!found)
        return {};
    auto const adopt = record_installation("external", game_dir, found->relative_name);
    // For a launcher in D:\Games, install_dir becomes D:\Games and current_path D:\Games\tervak.
    return core::update_persisted_fields(state, [&](core::PersistedState& current) {
        adopt(current);
        current.install_dir = game::path_text(exe_dir);
        current.setup_completed = true;
    });
}

Result<PhaseText> local_branch(core::PersistedState& state, bool authenticated)
{
    // Stays a change of nothing when no local folder is chosen; the phase then rests on the
    // installed_version already recorded.
    std::function<void(core::PersistedState&)> change = [](core::PersistedState&) {};
    if (state.local_game_dir) {
        std::filesystem::path const folder(*state.local_game_dir);
        if (auto const found = game::find_game_executable(folder))
            change = record_installation("local", folder, found->relative_name);
        else
            change = clear_installation;
    }
    TRY(core::update_persisted_fields(state, change));
    // Sign-in is asked for first, even when no game is found. installed_version is read after the
    // update above, so it reflects this search.
    return !authenticated ? unauthorized : !state.installed_version ? local_not_installed : local_ready;
}

// `authenticated` is set only once the folder checks have passed, so it means nothing when this
// fails.
Result<PhaseText> ordinary_branch(core::PersistedState& state, bool& authenticated)
{
    auto const game_dir = TRY(game::resolve_game_dir(state));
    // The record describes a game in another folder. It is dropped before the manifest is read, so
    // that a game in the present folder can be recorded afresh below.
    if (state.current_path && !core::is_same_path(*state.current_path, game_dir)) {
        TRY(core::update_persisted_fields(state, [](core::PersistedState& current) {
            clear_installation(current);
            current.prerequisites_installed_for.reset();
        }));
    }
    if (auto const manifest = TRY(game::read_installed_game_manifest())) {
        // A manifest whose executable is not found records nothing, and the checks below decide.
        if (auto const found = game::resolve_game_path(game_dir, manifest->executable)) {
            TRY(core::update_persisted_fields(
                state, record_installation(manifest->game_version, game_dir, found->relative_name)));
        }
    }
    // An installation forgotten just now is not recorded again as "external" within the same call.
    bool const forgotten = TRY(game::forget_missing_installation(state));
    if (!forgotten && !state.installed_version) {
        if (auto const found = game::resolve_game_path(game_dir, game::shipping_executable_path())) {
            TRY(core::update_persisted_fields(
                state, record_installation("external", game_dir, found->relative_name)));
        }
    }
    authenticated = has_credentials();
    if (!authenticated)
        return unauthorized;
    if (state.installed_version)
        return ready;
    // While a cleanup runs, the staging folder is not looked at, so files being deleted are not
    // offered as a paused installation.
    if (!game::DOWNLOAD_CLEANUP_RUNNING.load() && game::has_pending_update_staging(game_dir))
        return installation_paused;
    return not_installed;
}

// Leaves `operation` empty, since the persisted state does not tell whether a run is under way.
LauncherState answer(core::PersistedState const& state, PhaseText phase, bool authenticated)
{
    LauncherState result;
    result.phase = phase.phase;
    result.installed_version = state.installed_version;
    result.current_path = state.current_path;
    result.is_authenticated = authenticated;
    result.setup_completed = state.setup_completed;
    result.debqa_enabled = state.debqa_enabled();
    result.debqa_ignore_manifest_executable = state.debqa_ignore_manifest_executable;
    result.debqa_check_updates = state.debqa_check_updates;
    result.oauth_environment = state.oauth_environment;
    // Outside debqa no choice is ever demanded, whatever the flag says.
    result.oauth_environment_selection_required = state.debqa_enabled() && !state.oauth_environment_selected;
    result.game_source = state.game_source;
    result.message = phase.message;
    if (auto const folder = self_management::launcher_removal_folder())
        result.launcher_dir = game::path_text(*folder);
    return result;
}

} // namespace

Result<LauncherState> get_launcher_state()
{
    // Comes before the state is loaded, so that the state and the folder are judged after the
    // recovery and not halfway through an update.
    TRY(game::recover_update_transaction());
    auto state = TRY(core::load_persisted_state());
    TRY(adopt_game_beside_launcher(state));
    if (state.debqa_enabled() && state.game_source == core::GameSource::Local) {
        bool const authenticated = has_credentials();
        auto const phase = TRY(local_branch(state, authenticated));
        return answer(state, phase, authenticated);
    }
    bool authenticated = false;
    auto const phase = TRY(ordinary_branch(state, authenticated));
    return answer(state, phase, authenticated);
}

nlohmann::ordered_json serialize_launcher_state(LauncherState const& state)
{
    // Every member is text, a boolean or an enumeration: writing cannot fail.
    return *json::write_value(state);
}

} // namespace tervak::commands
