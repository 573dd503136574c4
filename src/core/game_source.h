#pragma once

#include "json/record.h"

#include <type_traits>
#include <utility>

namespace tervak::core {

// Where the game comes from. Only "release" is used outside debug-QA mode; the
// others are chosen on the debug-QA page. Lives in the core because the
// persisted state records both the selected and the installed source.
enum class GameSource { Release, Test1, Test2, Test3, Test4, Custom, Local };

constexpr auto json_enum(std::type_identity<GameSource>)
{
    return tervak::json::describe_enum<GameSource>(std::pair { GameSource::Release, "release" },
        std::pair { GameSource::Test1, "test1" }, std::pair { GameSource::Test2, "test2" },
        std::pair { GameSource::Test3, "test3" }, std::pair { GameSource::Test4, "test4" },
        std::pair { GameSource::Custom, "custom" }, std::pair { GameSource::Local, "local" });
}

} // namespace tervak::core
