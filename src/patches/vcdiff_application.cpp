#include "patches/vcdiff_application.h"

#include "base/percentage.h"
#include "base/saturating.h"
#include "game/download_flags.h"
#include "game/file_integrity.h"
#include "game/path_removal.h"
#include "game/pause_gate.h"
#include "patches/blocking_job.h"
#include "platform/exit_status_text.h"
#include "platform/tool_folder.h"

#include <algorithm>
#include <cstdint>
#include <exception>

namespace tervak::patches {
namespace {

constexpr std::string_view rebuilt_size_mismatch_text = "Размер восстановленного файла не совпадает";

using base::percent_of;
using base::saturating_add;

std::string numbered_message(std::string_view what, VcdiffPatchFile const& file)
{
    return std::string(what) + " " + std::to_string(file.index) + "/" + std::to_string(file.count) + ": "
        + file.target.path;
}

game::ProgressPayload patching_event(
    std::optional<game::ProgressWorkflow> workflow, double progress, std::string message)
{
    return game::ProgressPayload { .phase = "patching",
        .progress = progress,
        .message = std::move(message),
        .workflow = workflow,
        .stage = game::ProgressStage::files,
        .activity = game::ProgressActivity::applying_update };
}

Result<void> report_running(core::EventEmitter& app, std::optional<game::ProgressWorkflow> workflow,
    VcdiffPatchFile const& file, std::uint64_t written)
{
    auto const rebuilt = saturating_add(file.done_bytes, std::min(written, file.target.size));
    auto event = patching_event(
        workflow, percent_of(rebuilt, file.total_bytes, 99), numbered_message("Применение обновления", file));
    event.completed_bytes = rebuilt;
    event.total_bytes = file.total_bytes;
    return game::emit_progress(app, std::move(event));
}

Result<void> report_checking(
    core::EventEmitter& app, std::optional<game::ProgressWorkflow> workflow, VcdiffPatchFile const& file)
{
    auto event = patching_event(workflow, percent_of(file.done_bytes, file.total_bytes, 99),
        "Проверка применённого файла: " + file.target.path);
    event.indeterminate = true;
    return game::emit_progress(app, std::move(event));
}

Result<void> report_applied(
    core::EventEmitter& app, std::optional<game::ProgressWorkflow> workflow, VcdiffPatchFile const& file)
{
    auto const rebuilt = saturating_add(file.done_bytes, file.target.size);
    auto event = patching_event(
        workflow, percent_of(rebuilt, file.total_bytes, 100), numbered_message("Применено обновление", file));
    event.completed_bytes = rebuilt;
    event.total_bytes = file.total_bytes;
    return game::emit_progress(app, std::move(event));
}

// The partial output's size, 0 while it cannot be read.
std::uint64_t size_of(platform::FileSystem& files, std::filesystem::path const& path)
{
    auto const status = files.status(path, platform::LinkHandling::no_follow);
    return status && status->type == platform::FileType::regular ? status->size : 0;
}

// Stops a tool whose run is given up and takes its partial output away;
// nothing of this may hide why the run was given up.
void abandon_tool(
    platform::ChildProcess& tool, platform::FileSystem& files, std::filesystem::path const& partial)
{
    (void)tool.kill();
    (void)tool.wait();
    (void)game::remove_path(partial, files);
}

// The tool writes to its standard output ("-c"), which is the partial output
// the launcher created through its own walk of the game folder: given a name,
// the tool would open it itself and follow a link planted there since.
platform::ProcessSpec tool_invocation(std::filesystem::path const& tool, VcdiffPatchFile const& file,
    platform::WritableFile const& partial_output)
{
    // One byte over the target is enough to know the delta is wrong; the
    // limit keeps a delta that expands without end from filling the disk.
    platform::ProcessSpec spec { .program = tool,
        .dropped_environment = platform::vcdiff_decoder_dropped_environment(),
        .file_size_limit = base::saturating_add(file.target.size, std::uint64_t { 1 }),
        .output = platform::OutputHandling::discard,
        .standard_output_file = &partial_output };
    spec.arguments = platform::vcdiff_decoder_safety_arguments();
    for (auto const& argument :
        { std::string("-d"), std::string("-c"), std::string("-s"), file.base.string(), file.delta.string() })
        spec.arguments.push_back(argument);
    return spec;
}

// Polls the started tool until it ends, a cancel comes or a report fails.
Result<platform::ExitStatus> watch_tool(core::EventEmitter& app,
    std::optional<game::ProgressWorkflow> workflow, VcdiffPatchFile const& file,
    std::filesystem::path const& partial, platform::ChildProcess& tool, VcdiffEnvironment const& environment)
{
    for (;;) {
        if (game::DOWNLOAD_CANCELLED.load()) {
            abandon_tool(tool, *environment.files, partial);
            return failure(game::DOWNLOAD_CANCELLED_TEXT);
        }
        auto const ended = tool.try_wait();
        if (!ended) {
            abandon_tool(tool, *environment.files, partial);
            return failure("Не удалось проверить xdelta3: " + ended.error());
        }
        if (*ended)
            return **ended;
        auto const written = size_of(*environment.files, partial);
        if (written > file.target.size) {
            abandon_tool(tool, *environment.files, partial);
            return failure(std::string(rebuilt_size_mismatch_text));
        }
        auto const reported = report_running(app, workflow, file, written);
        if (!reported) {
            abandon_tool(tool, *environment.files, partial);
            return std::unexpected(reported.error());
        }
        // The wait ends as soon as the tool does, so a run costs no more than
        // the tool itself; a cancel is seen at the next look.
        auto const waited = tool.wait_at_most(environment.poll_interval);
        if (!waited) {
            abandon_tool(tool, *environment.files, partial);
            return failure("Не удалось проверить xdelta3: " + waited.error());
        }
        if (*waited)
            return **waited;
    }
}

// Runs the tool into the partial output; on success the partial output holds
// what the tool wrote, with the target's size.
Result<void> rebuild_into(core::EventEmitter& app, std::optional<game::ProgressWorkflow> workflow,
    VcdiffPatchFile const& file, std::filesystem::path const& partial, VcdiffEnvironment const& environment)
{
    auto const tool_path = TRY(environment.tool->get());
    auto output = environment.files->open_for_writing(partial, platform::WriteStart::truncate);
    if (!output)
        return failure("Не удалось запустить xdelta3: " + output.error());
    // Every failure after this point takes the partial output away.
    auto const give_up = [&](std::string text) {
        (void)game::remove_path(partial, *environment.files);
        return failure(std::move(text));
    };
    auto tool = environment.processes->start(tool_invocation(tool_path, file, *output));
    if (!tool)
        return give_up("Не удалось запустить xdelta3: " + tool.error());
    auto const status = TRY(watch_tool(app, workflow, file, partial, **tool, environment));
    if (auto const closed = output->close(); !closed)
        return give_up(patch_finish_error(closed.error()));
    // A tool stopped by the size limit ended on a signal; what it wrote says why.
    if (size_of(*environment.files, partial) > file.target.size)
        return give_up(std::string(rebuilt_size_mismatch_text));
    if (!status.success())
        return give_up("xdelta3 завершился с кодом " + platform::exit_status_text(status));
    if (size_of(*environment.files, partial) != file.target.size)
        return give_up(std::string(rebuilt_size_mismatch_text));
    return {};
}

} // namespace

std::filesystem::path partial_patch_output_path(std::filesystem::path const& output)
{
    auto partial = output;
    partial.replace_extension("patching.partial");
    return partial;
}

std::string patch_finish_error(std::string_view system_error)
{
    return "Не удалось завершить применение патча: " + std::string(system_error);
}

Result<void> rebuild_vcdiff_output(core::EventEmitter& app, std::optional<game::ProgressWorkflow> workflow,
    VcdiffPatchFile const& file, VcdiffEnvironment const& environment)
{
    TRY(game::wait_while_paused(*environment.sleeper));
    auto& files = *environment.files;
    TRY_WITH_PREFIX(
        "Не удалось создать staging-каталог: ", files.create_directories(file.output.parent_path()));
    auto const partial = partial_patch_output_path(file.output);
    (void)game::remove_path(partial, files);
    return rebuild_into(app, workflow, file, partial, environment);
}

Result<void> place_rebuilt_output(core::EventEmitter& app, std::optional<game::ProgressWorkflow> workflow,
    VcdiffPatchFile const& file, VcdiffEnvironment const& environment)
{
    auto& files = *environment.files;
    auto const partial = partial_patch_output_path(file.output);
    TRY(report_checking(app, workflow, file));
    TRY(game::hash_game_file_blocking(partial, file.target.sha256, nullptr, *environment.sleeper, {}, files));
    TRY(game::remove_path(file.output, files));
    auto const renamed = files.rename(partial, file.output);
    if (!renamed)
        return failure(patch_finish_error(renamed.error()));
    return report_applied(app, workflow, file);
}

Result<void> apply_vcdiff_patch(core::EventEmitter& app, std::optional<game::ProgressWorkflow> workflow,
    VcdiffPatchFile const& file, VcdiffEnvironment const& environment)
{
    TRY(rebuild_vcdiff_output(app, workflow, file, environment));
    return place_rebuilt_output(app, workflow, file, environment);
}

Result<Result<void>> vcdiff_apply_job(std::shared_ptr<core::EventEmitter> app,
    std::optional<game::ProgressWorkflow> workflow, VcdiffPatchFile file, VcdiffEnvironment environment)
{
    return run_blocking_job<Result<void>>(vcdiff_job_failure_prefix,
        [app = std::move(app), workflow, file = std::move(file), environment]() -> Result<Result<void>> {
            return Result<Result<void>>(std::in_place, apply_vcdiff_patch(*app, workflow, file, environment));
        });
}

Result<Result<void>> vcdiff_rebuild_job(std::shared_ptr<core::EventEmitter> app,
    std::optional<game::ProgressWorkflow> workflow, VcdiffPatchFile file, VcdiffEnvironment environment)
{
    return run_blocking_job<Result<void>>(vcdiff_job_failure_prefix,
        [app = std::move(app), workflow, file = std::move(file), environment]() -> Result<Result<void>> {
            return Result<Result<void>>(
                std::in_place, rebuild_vcdiff_output(*app, workflow, file, environment));
        });
}

std::future<Result<void>> start_vcdiff_placement(std::shared_ptr<core::EventEmitter> app,
    std::optional<game::ProgressWorkflow> workflow, VcdiffPatchFile file, VcdiffEnvironment environment,
    std::function<void()> reported)
{
    auto place = [app = std::move(app), workflow, file = std::move(file), environment,
                     reported = std::move(reported)]() -> Result<void> {
        auto placed = [&]() -> Result<void> {
            // Only an allocation can throw here; it is this file's failure.
            try {
                return place_rebuilt_output(*app, workflow, file, environment);
            } catch (...) {
                return failure(
                    std::string(vcdiff_job_failure_prefix) + job_failure_text(std::current_exception()));
            }
        }();
        if (reported)
            reported();
        return placed;
    };
    try {
        return std::async(std::launch::async, place);
    } catch (...) {
        // No thread to be had: the check runs here, without the overlap.
        std::promise<Result<void>> placed;
        placed.set_value(place());
        return placed.get_future();
    }
}

} // namespace tervak::patches
