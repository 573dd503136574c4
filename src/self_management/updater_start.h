#pragma once

#include "base/result.h"
#include "platform/process.h"
#include "self_management/embedded_updater.h"
#include "self_management/successor_start.h"

#include <filesystem>

// The last step of a launcher update: a process that outlives the launcher
// takes over. Both functions answer once it has started, without waiting.
namespace tervak::self_management {

// Writes out the updater into the data folder and starts it for the
// downloaded executable `source` with --source, --target (the running
// executable), --backup ("<target>.previous" by extension), --workdir and
// --confirmation, in a session of its own, handing it the single-instance
// channel as `start` says (the updater hands it on to the launcher it
// starts). Fails with "Не удалось определить
// путь к лаунчеру: <cause>", "Не удалось определить папку лаунчера", "Файл
// обновления совпадает с запущенным лаунчером" (nothing written),
// extract_embedded_updater's text, or "Не удалось запустить обновление
// лаунчера: <cause>".
Result<void> run_self_updater(std::filesystem::path const& source,
    ProgramImage const& image = embedded_updater_image(), SuccessorStart const& start = {});

// Starts the Windows installer for the package. Fails with "Не удалось
// запустить MSI обновление: <cause>".
Result<void> run_msi_update(std::filesystem::path const& package,
    platform::ProcessRunner& runner = platform::system_process_runner());

} // namespace tervak::self_management
