#include "self_management/initial_setup.h"

#include "base/one_line_text.h"
#include "core/data_folder.h"
#include "core/data_folder_ownership.h"
#include "core/persisted_state_store.h"
#include "core/same_path.h"
#include "core/text_trim.h"
#include "game/game_executable.h"
#include "game/install_folder.h"
#include "platform/executable_path.h"
#include "platform/file_operations.h"
#include "platform/file_system.h"
#include "self_management/desktop_shortcut.h"
#include "self_management/installed_programs_entry.h"
#include "self_management/launch_at_startup.h"
#include "self_management/launcher_copy.h"

#include <algorithm>
#include <iterator>

namespace tervak::self_management {

namespace {

// The folder becomes the text of registry values and desktop entries: a line
// break or a NUL would end one early, and text that is not UTF-8 cannot be
// stored at all. Refused before anything is made, so no half-registered
// installation stays behind.
Result<void> check_install_folder_text(std::string_view text)
{
    return base::check_one_line_text(text, install_folder_line_break_text, install_folder_encoding_text);
}

Result<std::filesystem::path> chosen_install_folder(std::string_view typed)
{
    auto const trimmed = core::trim_whitespace(typed);
    if (trimmed.empty())
        return failure("Game folder must be selected");
    // Stored as typed, a relative folder would mean another place to the
    // installed copy, which runs from the install folder itself.
    auto const folder = TRY_WITH_PREFIX(
        "Unable to create game folder: ", game::absolute_folder(std::filesystem::path(trimmed)));
    auto const install_dir = game::with_game_folder_name(folder);
    TRY(check_install_folder_text(install_dir.native()));
    // The data folder is removed once it has moved: an installation inside it
    // would go with it.
    if (is_within_folder(install_dir, TRY(core::launcher_data_dir())))
        return failure(std::string(install_folder_in_data_folder_text));
    return install_dir;
}

// Records the installation in the state, adopting a game already in its game folder.
Result<void> record_installation(
    std::filesystem::path const& install_dir, std::filesystem::path const& launcher)
{
    auto state = TRY(core::load_persisted_state());
    if (state.launch_at_startup)
        TRY(add_autostart_entry(launcher));
    state.install_dir = game::path_text(install_dir);
    state.setup_completed = true;
    auto const game_dir = install_dir / game::game_folder_name;
    if (auto const found = game::find_game_executable(game_dir)) {
        state.installed_version = "external";
        state.current_path = game::path_text(game_dir);
        state.executable = found->relative_name;
    }
    return core::save_persisted_state(state);
}

Result<void> queue_install_finished_goal()
{
    auto state = TRY(core::load_persisted_state());
    state.pending_analytics_goals.emplace_back("LauncherInstallFinished");
    return core::save_persisted_state(state);
}

// A record the installed copy reads appears whole or not at all, and a link
// at its name is replaced, never written through.
Result<void> copy_record(
    platform::FileSystem& files, std::filesystem::path const& source, std::filesystem::path const& target)
{
    auto const bytes = TRY(files.read_file(source));
    auto temporary = target;
    temporary.replace_extension("tmp");
    auto replaced = platform::replace_file_atomically(files, target, temporary, bytes);
    if (!replaced) {
        (void)files.remove_file(temporary);
        return failure(replaced.error().text);
    }
    return {};
}

// The running launcher's state and configuration go to the installed copy's
// data folder; then the launcher's own files leave the old one, as far as
// they can. The old folder may be the player's, beside a downloaded launcher.
Result<void> move_data_folder(std::filesystem::path const& install_dir)
{
    auto& files = platform::system_file_system();
    auto const source = TRY(core::launcher_data_dir());
    auto const target = install_dir / "launcher";
    TRY_WITH_PREFIX("Unable to create launcher data folder: ", core::create_data_folder(target, files));
    TRY_WITH_PREFIX("Unable to move launcher data into game folder: ",
        copy_record(files, TRY(core::state_file_path()), target / "state.json"));
    auto const config = source / "launcher-config.json";
    if (auto const status = files.status(config, platform::LinkHandling::follow);
        status && status->type == platform::FileType::regular)
        TRY_WITH_PREFIX("Unable to move launcher configuration: ",
            copy_record(files, config, target / "launcher-config.json"));
    core::remove_data_folder(source, files);
    return {};
}

} // namespace

bool is_within_folder(std::filesystem::path const& folder, std::filesystem::path const& container)
{
    std::error_code error;
    auto const inner = std::filesystem::weakly_canonical(folder, error);
    if (error)
        return false;
    auto const outer = std::filesystem::weakly_canonical(container, error);
    if (error)
        return false;
    auto const [outer_end, inner_end] = std::ranges::mismatch(outer, inner);
    // A final separator leaves an empty last component, which matches anything.
    return outer_end == outer.end() || (std::next(outer_end) == outer.end() && outer_end->empty());
}

Result<void> complete_initial_setup(InitialSetupRequest const& request, InitialSetupServices const& services)
{
    auto const install_dir = TRY(chosen_install_folder(request.install_dir));
    TRY_WITH_PREFIX(
        "Unable to create game folder: ", platform::system_file_system().create_directories(install_dir));
    auto const launcher = TRY(install_launcher_into_game_folder(install_dir));
    TRY(register_uninstall_entry(install_dir, launcher, *services.successor.processes));
    TRY(record_installation(install_dir, launcher));
    if (request.create_shortcut)
        TRY(create_desktop_shortcut(launcher));
    TRY(queue_install_finished_goal());
    core::remove_legacy_app_data();
    TRY(services.build_answer());

    auto const running
        = TRY_WITH_PREFIX("Unable to determine launcher path: ", platform::current_executable_path());
    auto const running_dir = running.parent_path();
    if (running_dir.empty() || !core::is_same_path(running_dir, install_dir))
        TRY(move_data_folder(install_dir));
    if (!core::is_same_path(running, launcher)) {
        TRY_WITH_PREFIX("Unable to restart launcher from game folder: ",
            start_successor(launcher, install_dir, services.successor));
        if (services.request_exit)
            services.request_exit(0);
    }
    return {};
}

} // namespace tervak::self_management
