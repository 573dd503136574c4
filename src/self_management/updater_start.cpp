/*
 * Hands a launcher update over to another process, either the embedded updater or the Windows
 * installer. For the updater it works out every path from the running executable, writes the
 * updater out, clears the confirmation marker and only then starts it. Each step that fails
 * returns its text at once, so nothing is started after a failure.
 */
#include "self_management/updater_start.h"

#include "core/same_path.h"
#include "platform/current_process.h"
#include "platform/executable_path.h"
#include "platform/file_system.h"
#include "platform/msi_package.h"
#include "self_management/updater/update_paths.h"

namespace tervak::self_management {

Result<void> run_self_updater(
    std::filesystem::path const& source, ProgramImage const& image, SuccessorStart const& start)
{
    auto const target
        = TRY_WITH_PREFIX("Не удалось определить путь к лаунчеру: ", platform::current_executable_path());
    auto const folder = target.parent_path();
    if (folder.empty())
        return failure("Не удалось определить папку лаунчера");
    // Checked before the updater is extracted, so a refused source leaves the data folder
    // untouched.
    if (core::is_same_path(source, target))
        return failure("Файл обновления совпадает с запущенным лаунчером");
    auto const data_dir = folder / "launcher";
    auto const updater = TRY(extract_embedded_updater(data_dir, image));

    // The name carries this process's id, which marker_process_id can read back. Ids get reused,
    // so a marker left by an earlier update could bear the same name and pass for a confirmation;
    // it has to go before the updater starts. The result is ignored because usually there is no
    // such file.
    auto const marker = data_dir / confirmation_marker_name(platform::current_process_id());
    (void)platform::system_file_system().remove_file(marker);
    platform::ProcessSpec spec {
        .program = updater,
        .arguments = { "--source", source.string(), "--target", target.string(), "--backup",
            backup_path(target).string(), "--workdir", folder.string(), "--confirmation", marker.string() },
        .output = platform::OutputHandling::inherit,
        // It must outlive the launcher, which exits right after this.
        .session = platform::SessionHandling::own_session,
    };
    TRY_WITH_PREFIX("Не удалось запустить обновление лаунчера: ", start_successor(std::move(spec), start));
    return {};
}

Result<void> run_msi_update(std::filesystem::path const& package, platform::ProcessRunner& runner)
{
    TRY_WITH_PREFIX("Не удалось запустить MSI обновление: ", platform::start_msi_package(package, runner));
    return {};
}

} // namespace tervak::self_management
