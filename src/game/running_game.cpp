/*
 * Gathers evidence in rising order of cost: the GAME_RUNNING flag, the persisted state, the
 * executable on disk, and last a tasklist process. Each step that yields nothing ends the search
 * with false, so tasklist runs only for an executable that was found. The path serves just to get
 * a file name; the final match is on image name and process id.
 */
#include "game/running_game.h"

#include "base/ascii_case.h"
#include "base/utf8_validation.h"
#include "core/persisted_state_store.h"
#include "core/tasklist_csv.h"
#include "game/download_flags.h"
#include "game/game_executable.h"
#include "platform/current_process.h"

#include <algorithm>

namespace tervak::game {

std::filesystem::path installed_game_folder(
    core::PersistedState const& state, GameDirResolver const& resolve_game_dir)
{
    if (state.current_path)
        return *state.current_path;
    if (resolve_game_dir) {
        if (auto folder = resolve_game_dir(state))
            return *folder;
    }
    return ".";
}

bool tasklist_lists_other_process(std::string_view output, std::string_view file_name, int own_process_id)
{
    auto const own = std::to_string(own_process_id);
    return std::ranges::any_of(core::parse_tasklist_csv(output), [&](core::TasklistRow const& row) {
        // Process ids are compared as text, hence the conversion above. Leaving out the own id
        // keeps a launcher whose image has the same name from reporting itself as the game.
        return base::equal_ignoring_ascii_case(row.image_name, file_name) && row.process_id != own;
    });
}

bool is_game_process_running(core::PersistedState const& state, RunningGameProbe const& probe)
{
    auto const name = state.executable.value_or(std::string(shipping_executable_path()));
    auto const found
        = resolve_game_path(installed_game_folder(state, probe.resolve_game_dir), name, probe.files);
    if (!found)
        return false;
    // The name may carry folders, while tasklist filters by image name alone: bin/Game.exe is
    // asked for as Game.exe.
    auto const file_name = found->full_path.filename().string();
    if (!base::is_valid_utf8(file_name))
        return false;
    platform::ProcessSpec spec;
    spec.program = "tasklist";
    spec.arguments = { "/FI", "IMAGENAME eq " + file_name, "/FO", "CSV", "/NH" };
    spec.output = platform::OutputHandling::capture;
    auto const listed = probe.processes.run(spec);
    if (!listed)
        return false;
    return tasklist_lists_other_process(listed->standard_output, file_name, probe.own_process_id);
}

bool is_game_running(GameDirResolver const& resolve_game_dir)
{
    if (GAME_RUNNING.load())
        return true;
    auto const state = core::load_persisted_state();
    if (!state)
        return false;
    return is_game_process_running(*state,
        RunningGameProbe { resolve_game_dir, platform::system_process_runner(),
            platform::system_file_system(), platform::current_process_id() });
}

} // namespace tervak::game
