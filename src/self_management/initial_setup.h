#pragma once

#include "base/result.h"
#include "self_management/successor_start.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// First-run setup: the launcher installs itself into the folder the player
// chose and restarts from there.
namespace tervak::self_management {

inline constexpr std::string_view install_folder_in_data_folder_text
    = "Game folder must not be inside the launcher's data folder";
inline constexpr std::string_view install_folder_line_break_text
    = "Game folder must not contain a line break or a NUL character";
inline constexpr std::string_view install_folder_encoding_text = "Game folder must be UTF-8 text";

struct InitialSetupRequest {
    std::string install_dir; // as the player typed it
    bool create_shortcut = false;
};

struct InitialSetupServices {
    // Builds the command's answer once the installation is recorded, before
    // the data folder moves away from this launcher.
    std::function<Result<void>()> build_answer = [] { return Result<void>(); };
    // Starts the installed copy when this is not it.
    SuccessorStart successor {};
    // Asks the application to end with this exit code after that start.
    std::function<void(int exit_code)> request_exit {};
};

// Installs the launcher into `with_game_folder_name` of the trimmed folder
// (made absolute from the working folder): creates it, copies the launcher
// and its updater in, registers the installation, points autostart at the
// copy when the state wants autostart, records the folder (and a game found
// in its "tervak" folder) with setup completed, creates the desktop shortcut
// when asked, queues "LauncherInstallFinished", removes the legacy data
// folder and builds the answer. When this launcher runs elsewhere its state
// and configuration move into the copy's data folder and its own data folder
// goes (core::remove_data_folder: of a folder the launcher did not make, only
// its own files); when it is not the installed copy, the copy is started in
// the install folder and the application asked to end. Each step tolerates an earlier
// run's results; nothing is undone after a failure. Fails with "Game folder
// must be selected", install_folder_line_break_text,
// install_folder_encoding_text, install_folder_in_data_folder_text (these
// before anything is touched: moving the data folder would delete the new
// installation, a folder the registration cannot hold would be half
// registered), "Unable to create game folder: ", "Unable to determine
// launcher path: ", "Unable to create launcher data folder: ", "Unable to
// move launcher data into game folder: ", "Unable to move launcher
// configuration: " or "Unable to restart launcher from game folder: "
// followed by the cause, or the text of the step that failed.
Result<void> complete_initial_setup(InitialSetupRequest const& request, InitialSetupServices const& services);

// Whether `folder` is `container` or lies below it, links resolved as far as
// the paths exist.
bool is_within_folder(std::filesystem::path const& folder, std::filesystem::path const& container);

} // namespace tervak::self_management
