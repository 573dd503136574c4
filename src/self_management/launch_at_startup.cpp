/*
 * Keeps one autostart entry in step with a switch, leaving the work to the platform layer and
 * prefixing its errors for the user.
 */
#include "self_management/launch_at_startup.h"

#include "platform/autostart_entry.h"
#include "platform/executable_path.h"

namespace tervak::self_management {

namespace {

constexpr char const* autostart_name = "TervakLauncher";

} // namespace

Result<void> apply_launch_at_startup(bool enabled)
{
    // Removal needs only the entry's name, so it comes before the path lookup and cannot fail
    // because of it.
    if (!enabled) {
        TRY_WITH_PREFIX(
            "Не удалось удалить лаунчер из автозапуска: ", platform::remove_autostart_entry(autostart_name));
        return {};
    }
    auto const executable
        = TRY_WITH_PREFIX("Не удалось определить путь к лаунчеру: ", platform::current_executable_path());
    TRY_WITH_PREFIX("Не удалось добавить лаунчер в автозапуск: ",
        platform::write_autostart_entry(autostart_name, executable, { "--autostart" }));
    return {};
}

} // namespace tervak::self_management
