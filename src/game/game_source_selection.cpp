/*
 * Switches the persisted state to another game source as a single step: select_game_source runs
 * apply_game_source_selection within the store's update, and that function works on a copy which
 * replaces the state only once all checks have passed. A custom address and a local folder exclude
 * each other, so choosing one clears the other and a built-in source clears both.
 */
#include "game/game_source_selection.h"

#include "core/persisted_state_store.h"
#include "core/text_trim.h"
#include "game/game_executable.h"
#include "net/url_checks.h"

namespace tervak::game {

namespace {

Result<void> select_local_folder(
    core::PersistedState& state, std::optional<std::string> const& local_dir, platform::FileSystem& files)
{
    // A missing folder and a blank one end in the same failure; otherwise the trimmed text is what
    // gets checked and stored.
    std::string const folder(core::trim_whitespace(local_dir.value_or("")));
    if (folder.empty())
        return failure("Выберите папку с игрой");
    auto const status = files.status(folder, platform::LinkHandling::follow);
    if (!status || status->type != platform::FileType::directory)
        return failure("Выберите существующую папку с игрой");
    auto const found = find_game_executable(folder, files);
    if (!found)
        return failure("В выбранной папке не найден исполняемый файл игры Tervak");
    state.local_game_dir = folder;
    state.custom_manifest_url.reset();
    state.current_path = folder;
    state.executable = found->relative_name;
    // "local" is a marker, not a version: recorded_game_folder tests for it to keep installs out
    // of the player's own folder.
    state.installed_version = "local";
    return {};
}

} // namespace

Result<void> apply_game_source_selection(
    core::PersistedState& state, GameSourceSelection const& selection, platform::FileSystem& files)
{
    if (!state.debqa_enabled())
        return failure("Выбор источника игры доступен только при debqa: true");
    auto changed = state;
    switch (selection.source) {
    case GameSource::Custom:
        changed.custom_manifest_url
            = TRY(net::validate_custom_manifest_url(selection.custom_url.value_or("")));
        changed.local_game_dir.reset();
        break;
    case GameSource::Local:
        TRY(select_local_folder(changed, selection.local_dir, files));
        break;
    default:
        changed.custom_manifest_url.reset();
        changed.local_game_dir.reset();
        break;
    }
    // `state` still holds the old source here. Going from Local to Test1 drops the recorded
    // installation, Local to Local keeps the folder just recorded, and Release to Test1 leaves the
    // installed game alone.
    if (selection.source != GameSource::Local && state.game_source == GameSource::Local) {
        changed.installed_version.reset();
        changed.current_path.reset();
        changed.executable = std::string(shipping_executable_path());
    }
    changed.game_source = selection.source;
    state = std::move(changed);
    return {};
}

Result<void> select_game_source(GameSourceSelection const& selection)
{
    TRY(core::update_persisted_state(
        [&](core::PersistedState& state) { return apply_game_source_selection(state, selection); }));
    return {};
}

} // namespace tervak::game
