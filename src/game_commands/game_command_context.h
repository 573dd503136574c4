#pragma once

#include "base/result.h"
#include "core/event_emitter.h"
#include "core/persisted_state.h"
#include "game/manifest_check_environment.h"
#include "game/progress_payload.h"
#include "game/progress_tracker.h"
#include "game/running_game.h"
#include "net/http_client.h"
#include "patches/patch_document_fetch.h"
#include "patches/vcdiff_application.h"
#include "platform/free_space.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>

// What the long game commands take from the application around them. The
// command layer fills it from the running launcher; a test driver fills it
// with a recording window, its own certificate authority and goal recorder.
namespace tervak::game_commands {

// The launcher state the commands answer with, already in its JSON form.
using LauncherStateAnswer = nlohmann::ordered_json;

// Starts work as a task of its own that nobody awaits. Fails with the
// system's text when it cannot be started; the work is then not run.
using DetachedTaskStarter = std::function<Result<void>(std::function<void()> work)>;

// The system's starter: a detached thread.
Result<void> start_detached_thread(std::function<void()> work);

struct GameCommandContext {
    // The calling window: every progress event of the run goes out through it.
    std::shared_ptr<core::EventEmitter> window;
    // emit_analytics_goal bound to the application.
    game::GoalEmitter goals = [](std::string_view) {};
    // Whether a player is signed in (load_auth_credentials gives a token).
    std::function<bool()> signed_in;
    // get_launcher_state of the application, serialised.
    std::function<Result<LauncherStateAnswer>()> launcher_state;
    // The game folder of a state without `currentPath`.
    game::GameDirResolver resolve_game_dir;
    // Forgets an installation whose executable has vanished (state changed in
    // place and saved).
    std::function<Result<void>(core::PersistedState&)> forget_missing_installation;
    // The client of the manifest and version-order requests.
    net::HttpClientOptions document_client {};
    // Everything the file checks and downloads use.
    game::ManifestCheckEnvironment file_check {};
    // How the cleanup after a cancelled download is started.
    DetachedTaskStarter start_cleanup = start_detached_thread;
    // Requested once the launcher is quitting: a run it stops keeps what it
    // has downloaded, for the next start to resume from.
    std::stop_token quitting {};
    // The patch tool and how its runs are watched.
    patches::VcdiffEnvironment vcdiff {};
    // The client settings of the patch catalogue and index requests.
    net::HttpClientOptions patch_document_client = patches::patch_document_client_options();
    platform::FreeSpaceQuery const* free_space = &platform::system_free_space_query();
    // Whether the game runs (is_game_running of the application).
    std::function<bool()> game_running;
    // The last stage of an installation; empty runs the prerequisite
    // components stage with the calling window and the system's services.
    std::function<Result<void>(game::ProgressWorkflow workflow, core::PersistedState& state,
        std::filesystem::path const& game_dir, std::string const& target_version)>
        install_components;
};

// The folder of the installed game: the state's `currentPath`, else the
// resolved game folder (whose failure ends the command either way).
Result<std::filesystem::path> installed_game_dir(
    GameCommandContext const& context, core::PersistedState const& state);

} // namespace tervak::game_commands
