#pragma once

#include "base/result.h"

namespace tervak::self_management {

// The autostart entry "TervakLauncher": the running executable with
// "--autostart" when enabled, removed when not (an absent entry is success).
// Fails with "Не удалось определить путь к лаунчеру: ", "Не удалось добавить
// лаунчер в автозапуск: " or "Не удалось удалить лаунчер из автозапуска: "
// followed by the cause.
Result<void> apply_launch_at_startup(bool enabled);

} // namespace tervak::self_management
