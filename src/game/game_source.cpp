/*
 * Decodes a source selection through the record description that json_record gives for
 * GameSourceSelection.
 */
#include "game/game_source.h"

namespace tervak::game {

Result<GameSourceSelection> read_game_source_selection(json::JsonValue const& value)
{
    return json::decode_json_value<GameSourceSelection>(value);
}

} // namespace tervak::game
