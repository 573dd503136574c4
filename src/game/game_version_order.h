#pragma once

#include "base/result.h"
#include "json/read.h"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The game-version order a source publishes beside its manifest: a position
// for every version, so that an update is told from a downgrade by position
// rather than by the version names.
namespace tervak::game {

struct GameVersionOrderEntry {
    std::string game_version;
    std::uint64_t order = 0; // a higher number is a later version; 0 is not allowed

    bool operator==(GameVersionOrderEntry const&) const = default;
};

constexpr auto json_record(std::type_identity<GameVersionOrderEntry>)
{
    using namespace tervak::json;
    return describe_record<GameVersionOrderEntry>("GameVersionOrderEntry",
        field("gameVersion", &GameVersionOrderEntry::game_version),
        field("order", &GameVersionOrderEntry::order));
}

struct GameVersionOrder {
    std::uint32_t schema_version = 0;
    std::vector<GameVersionOrderEntry> versions;

    bool operator==(GameVersionOrder const&) const = default;
};

constexpr auto json_record(std::type_identity<GameVersionOrder>)
{
    using namespace tervak::json;
    return describe_record<GameVersionOrder>("GameVersionOrder",
        field("schemaVersion", &GameVersionOrder::schema_version),
        field("versions", &GameVersionOrder::versions));
}

// The fetched document's bytes. Fails with the JSON reader's text.
Result<GameVersionOrder> parse_game_version_order_bytes(std::string_view bytes);

// How the target version stands to the installed one by their positions:
// greater is later, equal the same, less earlier. Fails when the schema is not
// 1 ("Неподдерживаемая schemaVersion каталога порядка версий: <n>"), when an
// entry is blank or has order 0, repeats a name or an order (the first such
// entry decides), or when the installed or the target version is not listed.
Result<std::strong_ordering> compare_version_order(
    GameVersionOrder const& order, std::string_view installed, std::string_view target);

} // namespace tervak::game
