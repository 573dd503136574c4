#pragma once

#include "base/result.h"
#include "core/persisted_state.h"
#include "game/game_source.h"
#include "platform/file_system.h"

// The debug-QA page's choice of game source.
namespace tervak::game {

// Applies the selection to a loaded state; on a failure the state is left as
// it was. Outside debug-QA mode every source, "release" included, is refused
// with "Выбор источника игры доступен только при debqa: true". "custom" needs
// an address that passes validate_custom_manifest_url (its text otherwise);
// "local" needs a folder that is not blank ("Выберите папку с игрой"), exists
// ("Выберите существующую папку с игрой") and holds the game ("В выбранной
// папке не найден исполняемый файл игры Tervak"), and then records it as the
// installed game. Leaving "local" forgets that installation.
Result<void> apply_game_source_selection(core::PersistedState& state, GameSourceSelection const& selection,
    platform::FileSystem& files = platform::system_file_system());

// The command's body: loads the state, applies the selection and saves it, with
// no other change of the state in between. Nothing is saved on a failure,
// which is the text of the load, of apply_game_source_selection or of the save.
// The command answers get_launcher_state afterwards.
Result<void> select_game_source(GameSourceSelection const& selection);

} // namespace tervak::game
