#pragma once

#include "core/persisted_state.h"
#include "core/result.h"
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

} // namespace tervak::game
