#pragma once

#include "core/json/read.h"
#include "core/json/value_read.h"
#include "core/result.h"

#include <optional>
#include <string>

// Where the game comes from. Only "release" exists outside debug-QA mode; the
// test channels, a tester's own manifest address and a local folder can be
// chosen only while it is on.
namespace tervak::game {

enum class GameSource {
    Release,
    Test1,
    Test2,
    Test3,
    Test4,
    Custom, // a full HTTPS manifest address of the tester's choice
    Local,  // a folder that already holds the game; nothing is downloaded
};

constexpr auto json_enum(std::type_identity<GameSource>)
{
    return tervak::json::describe_enum<GameSource>(std::pair { GameSource::Release, "release" },
        std::pair { GameSource::Test1, "test1" }, std::pair { GameSource::Test2, "test2" },
        std::pair { GameSource::Test3, "test3" }, std::pair { GameSource::Test4, "test4" },
        std::pair { GameSource::Custom, "custom" }, std::pair { GameSource::Local, "local" });
}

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
