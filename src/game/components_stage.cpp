#include "game/components_stage.h"

#include "game/download_flags.h"
#include "game/game_executable.h"
#include "platform/executable_bit.h"

namespace tervak::game {

namespace {

Result<void> emit_components_progress(core::EventEmitter& emitter, ProgressWorkflow workflow, double progress,
    bool indeterminate, std::string message)
{
    return emit_progress(emitter,
        ProgressPayload { .phase = "installing_components",
            .progress = progress,
            .message = std::move(message),
            .workflow = workflow,
            .stage = ProgressStage::finalize,
            .activity = ProgressActivity::installing_components,
            .indeterminate = indeterminate });
}

// The components count as handled for the version: recorded and saved, then
// the page is told how.
Result<void> record_handled(ComponentsStageServices const& services, ProgressWorkflow workflow,
    core::PersistedState& state, std::string const& target_version, std::string message)
{
    TRY(services.store.update_fields(
        state, [&](core::PersistedState& current) { current.prerequisites_installed_for = target_version; }));
    return emit_components_progress(services.emitter, workflow, 100, false, std::move(message));
}

// Downloaded programs come without the execute permission; a failure here is
// what starting the program would have answered.
Result<void> prepare_to_run(std::filesystem::path const& program, std::string_view label)
{
    if (auto allowed = platform::allow_owner_to_execute(program); !allowed)
        return failure("Unable to start " + std::string(label) + ": " + allowed.error());
    return {};
}

// Steps 4 to 7: the Visual C++ installer of the game tree.
Result<InstallerOutcome> install_visual_cpp(ComponentsStageServices const& services,
    ProgressWorkflow workflow, std::filesystem::path const& game_folder)
{
    auto const installer = resolve_game_path(game_folder, visual_cpp_installer_path, services.files);
    if (!installer) {
        return failure("Visual C++ Redistributable installer not found: "
            + (game_folder / visual_cpp_installer_path).string());
    }
    TRY(emit_components_progress(services.emitter, workflow, 0, true,
        "Установка дополнительных компонентов — Visual C++ Redistributable"));
    TRY(prepare_to_run(installer->full_path, visual_cpp_label));
    return run_installer({ installer->full_path, { "/install", "/quiet", "/norestart" } }, visual_cpp_label,
        services.processes, services.waits);
}

// Steps 9 to 11: the DirectX web installer, fetched when missing, checked,
// then run elevated.
Result<void> install_directx(ComponentsStageServices const& services, ProgressWorkflow workflow,
    core::PersistedState& state, std::string const& target_version)
{
    TRY(emit_components_progress(services.emitter, workflow, 50, true,
        "Установка дополнительных компонентов — DirectX End-User Runtime"));
    auto const installer = TRY(directx_installer_path());
    TRY(ensure_directx_installer(installer, services.directx_source, services.files));
    if (SKIP_COMPONENTS_REQUESTED.load())
        return record_components_installed(services.emitter, workflow, state, target_version, services.store);
    TRY(check_directx_installer_signature(installer, services.signatures, services.files));
    TRY(prepare_to_run(installer, directx_label));
    switch (TRY(run_installer_elevated(installer, services.processes, services.waits))) {
    case InstallerOutcome::finished:
        return record_handled(
            services, workflow, state, target_version, "Установка дополнительных компонентов завершена");
    case InstallerOutcome::skipped:
        return record_components_installed(services.emitter, workflow, state, target_version, services.store);
    case InstallerOutcome::still_running:
        // Not recorded: the installer's result is unknown, so the next run of
        // this version asks again unless DirectX is there by then.
        return emit_components_progress(services.emitter, workflow, 100, false,
            "DirectX продолжает устанавливаться в фоне. Игра готова к запуску");
    }
    return {};
}

} // namespace

Result<void> install_prerequisite_components(ComponentsStageServices const& services,
    ProgressWorkflow workflow, core::PersistedState& state, std::filesystem::path const& game_folder,
    std::string const& target_version)
{
    bool const directx_present = directx_runtime_installed(services.files);
    if (state.prerequisites_installed_for == target_version && directx_present)
        return {};
    if (SKIP_COMPONENTS_REQUESTED.load())
        return record_components_installed(services.emitter, workflow, state, target_version, services.store);
    if (TRY(install_visual_cpp(services, workflow, game_folder)) == InstallerOutcome::skipped)
        return record_components_installed(services.emitter, workflow, state, target_version, services.store);
    // Asked again: where Windows programs run through Wine, its prefix gets
    // Wine's own DirectX at its first run, which the Visual C++ installer may
    // just have been. On Windows the answer stays what it was.
    if (directx_present || directx_runtime_installed(services.files))
        return record_handled(
            services, workflow, state, target_version, "Дополнительные компоненты уже установлены");
    return install_directx(services, workflow, state, target_version);
}

} // namespace tervak::game
