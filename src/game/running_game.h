#pragma once

#include "base/result.h"
#include "core/persisted_state.h"
#include "platform/file_system.h"
#include "platform/process.h"

#include <filesystem>
#include <functional>
#include <string_view>

// Whether the game runs: the flag of a game started by this launcher, else the
// system's process list asked for the executable the state names.
namespace tervak::game {

// The game folder of a state without `currentPath` (the install folder joined
// with "tervak"); its failure makes the lookup use the working folder ".".
using GameDirResolver = std::function<Result<std::filesystem::path>(core::PersistedState const&)>;

// The folder of the installed game: `currentPath` as stored, else what the
// resolver gives, else "." (also for an empty resolver). The game launch
// starts the game from there.
std::filesystem::path installed_game_folder(
    core::PersistedState const& state, GameDirResolver const& resolve_game_dir);

// What is_game_running uses of the system, replaceable in tests.
struct RunningGameProbe {
    GameDirResolver resolve_game_dir;
    platform::ProcessRunner& processes = platform::system_process_runner();
    platform::FileSystem& files = platform::system_file_system();
    int own_process_id = 0;
};

// Whether `tasklist /FO CSV /NH` output lists a process named `file_name`
// (ASCII case ignored) other than `own_process_id`. Lines that are not CSV
// rows, such as the tool's message that no task matches, list nothing.
bool tasklist_lists_other_process(std::string_view output, std::string_view file_name, int own_process_id);

// The steps after the state is loaded: the executable of `executable` (default
// the shipping one) below `currentPath` or the resolved game folder, and the
// process list asked for its file name. False whenever it cannot decide: no
// executable found, a file name that is not UTF-8, a tool that does not start.
bool is_game_process_running(core::PersistedState const& state, RunningGameProbe const& probe);

// True at once while GAME_RUNNING is set; otherwise false when the state cannot
// be loaded, else is_game_process_running. Blocks until the process list has
// been read. Never fails.
bool is_game_running(GameDirResolver const& resolve_game_dir);

} // namespace tervak::game
