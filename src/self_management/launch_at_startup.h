#pragma once

#include "base/result.h"
#include "platform/registry.h"

#include <filesystem>
#include <span>
#include <string>

// The autostart value "TervakLauncher" under the current user's
// Software\Microsoft\Windows\CurrentVersion\Run key, which starts the launcher
// hidden in the tray when the player logs in.
namespace tervak::self_management {

// The value's data for `launcher`: the path in double quotes, a space and
// "--autostart".
std::string autostart_command(std::filesystem::path const& launcher);

// Creates or replaces the value for `launcher`. Fails with "Не удалось открыть
// настройки автозапуска Windows: " or "Не удалось добавить лаунчер в
// автозапуск: " followed by the registry's text.
Result<void> add_autostart_entry(
    std::filesystem::path const& launcher, platform::Registry& registry = platform::current_user_registry());

// With true writes the value for the running executable ("Не удалось
// определить путь к лаунчеру: " and the cause when its path is unknown). With
// false removes it, but only a value that reads as text: an absent value, or
// one of another type (a number), is left as it is and answers success.
// Fails as add_autostart_entry, or with "Не удалось удалить лаунчер из
// автозапуска: " followed by the registry's text.
Result<void> apply_launch_at_startup(
    bool enabled, platform::Registry& registry = platform::current_user_registry());

// Whether the process was started with "--autostart" exactly.
bool started_by_autostart();

// Whether one of `arguments` (the program path included) is "--autostart".
bool arguments_request_autostart(std::span<std::string const> arguments);

} // namespace tervak::self_management
