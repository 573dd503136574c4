#include "game/prerequisite_components.h"

#include "game/download_flags.h"
#include "platform/elevated_command.h"
#include "platform/windows_program.h"

#include <memory>
#include <optional>
#include <utility>

namespace tervak::game {

namespace {

constexpr unsigned newer_version_installed_code = 1638;

std::string label_text(std::string_view prefix, std::string_view label, std::string_view error)
{
    std::string text(prefix);
    text.append(label).append(": ").append(error);
    return text;
}

// What an ended installer means: finished, or the failure text of its status.
Result<InstallerOutcome> outcome_of(platform::ExitStatus const& status, std::string_view label)
{
    std::string text(label);
    if (status.code) {
        if (is_installer_success(status))
            return InstallerOutcome::finished;
        return failure(text.append(" exited with code ").append(std::to_string(*status.code)));
    }
    // Only a Linux child ends without a code; its signal is the nearest truth.
    return failure(text.append(" was ended by signal ").append(std::to_string(status.signal.value_or(0))));
}

Result<std::unique_ptr<platform::ChildProcess>> start_installer(
    platform::ProcessRunner& processes, platform::ProcessSpec const& spec, std::string_view label)
{
    auto started = processes.start(spec);
    if (!started)
        return failure(label_text("Unable to start ", label, started.error()));
    return std::move(*started);
}

// What a wait does with the player's skip and with the clock.
struct WaitRules {
    bool end_on_skip;
    std::optional<std::chrono::nanoseconds> limit;
};

// Waits for the installer until it ends, the player skips or the limit
// passes; SKIP_COMPONENTS_REQUESTED is looked at first in every pass. Each
// pass waits for the child's end for at most one poll interval, so an
// installer that ends at once costs no interval and a skip is still seen
// within one.
Result<InstallerOutcome> wait_for_installer(platform::ChildProcess& child, std::string_view label,
    InstallerWaits const& waits, WaitRules const& rules)
{
    auto const start = waits.timing.clock->now();
    for (;;) {
        if (SKIP_COMPONENTS_REQUESTED.load()) {
            // A skipped installer is ended, not failed; neither step can change that.
            if (rules.end_on_skip) {
                (void)child.kill();
                (void)child.wait();
            }
            return InstallerOutcome::skipped;
        }
        auto const ended = child.wait_at_most(waits.poll_interval);
        if (!ended)
            return failure(label_text("Unable to check ", label, ended.error()));
        if (*ended)
            return outcome_of(**ended, label);
        if (rules.limit && elapsed_between(start, waits.timing.clock->now()) >= *rules.limit)
            return InstallerOutcome::still_running;
    }
}

bool is_regular_file(std::filesystem::path const& path, platform::FileSystem& files)
{
    auto const status = files.status(path, platform::LinkHandling::follow);
    return status && status->type == platform::FileType::regular;
}

} // namespace

bool is_installer_success(platform::ExitStatus const& status)
{
    return platform::exit_code_matches(status, 0)
        || platform::exit_code_matches(status, newer_version_installed_code);
}

bool directx_runtime_installed(platform::FileSystem& files)
{
    auto const system_folder = platform::windows_system_folder();
    if (!system_folder)
        return false;
    for (auto const name : directx_runtime_files) {
        if (!is_regular_file(*system_folder / name, files))
            return false;
    }
    return true;
}

Result<InstallerOutcome> run_installer(InstallerCommand const& command, std::string_view label,
    platform::ProcessRunner& processes, InstallerWaits const& waits)
{
    platform::ProcessSpec spec;
    spec.program = command.program;
    spec.arguments = command.arguments;
    spec.output = platform::OutputHandling::discard;
    auto const child = TRY(start_installer(processes, spec, label));
    return wait_for_installer(*child, label, waits, { .end_on_skip = true, .limit = std::nullopt });
}

Result<InstallerOutcome> run_installer_elevated(
    std::filesystem::path const& installer, platform::ProcessRunner& processes, InstallerWaits const& waits)
{
    auto const child
        = TRY(start_installer(processes, platform::elevated_installer_command(installer), directx_label));
    // The installer was started elevated and may be half-way through changing
    // the system: a skip leaves it to finish on its own.
    return wait_for_installer(
        *child, directx_label, waits, { .end_on_skip = false, .limit = waits.elevated_limit });
}

Result<void> record_components_installed(core::EventEmitter& emitter, ProgressWorkflow workflow,
    core::PersistedState& state, std::string const& game_version, core::PersistedStateStore& store)
{
    TRY(store.update_fields(
        state, [&](core::PersistedState& current) { current.prerequisites_installed_for = game_version; }));
    return emit_progress(emitter,
        ProgressPayload { .phase = "installing_components",
            .progress = 100,
            .message = "Установка дополнительных компонентов пропущена",
            .workflow = workflow,
            .stage = ProgressStage::finalize,
            .activity = ProgressActivity::installing_components });
}

} // namespace tervak::game
