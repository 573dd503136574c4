#pragma once

#include "base/result.h"
#include "core/game_source.h"
#include "json/read.h"
#include "json/value_read.h"

#include <optional>
#include <string>

// Where the game comes from. Only "release" exists outside debug-QA mode; the
// test channels, a tester's own manifest address and a local folder can be
// chosen only while it is on.
namespace tervak::game {

// The enumeration lives in the core, whose persisted state records both the
// selected and the installed source.
using core::GameSource;

// The argument "selection" of select_game_source. The readers check kinds
// only: an empty `customUrl` or `localDir` is read as it is and judged later.
struct GameSourceSelection {
    GameSource source = GameSource::Release;
    std::optional<std::string> custom_url;
    std::optional<std::string> local_dir;

    bool operator==(GameSourceSelection const&) const = default;
};

// Both optional texts may be absent from an object but the array form must
// hold all three values.
constexpr auto json_record(std::type_identity<GameSourceSelection>)
{
    using namespace tervak::json;
    return describe_record<GameSourceSelection>("GameSourceSelection",
        field("source", &GameSourceSelection::source), field("customUrl", &GameSourceSelection::custom_url),
        field("localDir", &GameSourceSelection::local_dir));
}

// Reads the selection out of the parsed value of the page's argument. Fails
// with the reading texts, without a position: "missing field `source`",
// "invalid length <n>, expected struct GameSourceSelection with 3 elements",
// "invalid length <n>, expected fewer elements in array", "unknown variant
// `<name>`, expected one of `release`, …", "invalid type: <found>, expected
// string or map", "invalid type: <found>, expected struct GameSourceSelection".
Result<GameSourceSelection> read_game_source_selection(json::JsonValue const& value);

} // namespace tervak::game
