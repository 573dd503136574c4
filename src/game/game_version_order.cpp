/*
 * Tells which of two versions is later from their listed positions. Parsing applies none of the
 * rules on content; compare_version_order checks the whole list on each call before it looks up
 * either version, so a bad entry fails the comparison even when it concerns neither of them.
 */
#include "game/game_version_order.h"

#include "core/text_trim.h"

#include <map>
#include <set>

namespace tervak::game {

Result<GameVersionOrder> parse_game_version_order_bytes(std::string_view bytes)
{
    return json::parse_document<GameVersionOrder>(bytes, json::Input::Bytes);
}

Result<std::strong_ordering> compare_version_order(
    GameVersionOrder const& order, std::string_view installed, std::string_view target)
{
    if (order.schema_version != 1)
        return failure("Неподдерживаемая schemaVersion каталога порядка версий: "
            + std::to_string(order.schema_version));

    // The transparent std::less<> lets find take a string_view without building a string.
    std::map<std::string, std::uint64_t, std::less<>> positions;
    std::set<std::uint64_t> seen_orders;
    for (auto const& entry : order.versions) {
        if (core::is_blank(entry.game_version) || entry.order == 0)
            return failure("Каталог порядка версий содержит пустую версию или нулевой порядок");
        if (positions.contains(entry.game_version))
            return failure("Повторяющаяся gameVersion в каталоге: " + entry.game_version);
        // insert reports false in `second` when the number is already in the set.
        if (!seen_orders.insert(entry.order).second)
            return failure("Повторяющийся порядок версии: " + std::to_string(entry.order));
        positions.emplace(entry.game_version, entry.order);
    }

    auto const installed_position = positions.find(installed);
    if (installed_position == positions.end())
        return failure("Установленная gameVersion отсутствует в каталоге: " + std::string(installed));
    auto const target_position = positions.find(target);
    if (target_position == positions.end())
        return failure("Удалённая gameVersion отсутствует в каталоге: " + std::string(target));
    // The target stands on the left: installed at 3 and target at 5 gives greater, an update,
    // while the reverse gives less.
    return target_position->second <=> installed_position->second;
}

} // namespace tervak::game
