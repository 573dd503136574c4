#include "self_management/launch_at_startup.h"

#include "base/utf8_validation.h"
#include "platform/current_process.h"
#include "platform/executable_path.h"
#include "platform/windows_command_line.h"

#include <algorithm>

namespace tervak::self_management {

namespace {

constexpr std::string_view run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::string_view autostart_value = "TervakLauncher";
constexpr char const* open_failure = "Не удалось открыть настройки автозапуска Windows: ";

} // namespace

std::string autostart_command(std::filesystem::path const& launcher)
{
    // Quoted by the command-line rules rather than wrapped as it is, so that
    // a path holding a double quote, which Linux allows, stays one argument.
    return platform::windows_quoted_argument(base::to_utf8_lossy(launcher.native())) + " --autostart";
}

Result<void> add_autostart_entry(std::filesystem::path const& launcher, platform::Registry& registry)
{
    TRY_WITH_PREFIX(open_failure, registry.create_key(run_key));
    TRY_WITH_PREFIX("Не удалось добавить лаунчер в автозапуск: ",
        registry.write_value(run_key, autostart_value, autostart_command(launcher)));
    return {};
}

Result<void> apply_launch_at_startup(bool enabled, platform::Registry& registry)
{
    if (enabled) {
        auto const executable
            = TRY_WITH_PREFIX("Не удалось определить путь к лаунчеру: ", platform::current_executable_path());
        return add_autostart_entry(executable, registry);
    }
    TRY_WITH_PREFIX(open_failure, registry.create_key(run_key));
    auto const value = registry.read_value(run_key, autostart_value);
    if (!value || !*value || !std::holds_alternative<std::string>(**value))
        return {};
    TRY_WITH_PREFIX(
        "Не удалось удалить лаунчер из автозапуска: ", registry.delete_value(run_key, autostart_value));
    return {};
}

bool arguments_request_autostart(std::span<std::string const> arguments)
{
    return std::ranges::find(arguments, "--autostart") != arguments.end();
}

bool started_by_autostart() { return arguments_request_autostart(platform::current_process_arguments()); }

} // namespace tervak::self_management
