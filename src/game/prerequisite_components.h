#pragma once

#include "base/result.h"
#include "core/event_emitter.h"
#include "core/persisted_state.h"
#include "core/persisted_state_store.h"
#include "game/progress_payload.h"
#include "game/wait_timing.h"
#include "platform/file_system.h"
#include "platform/process.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The pieces of the components phase of install_or_update: whether DirectX is
// present, the two installer runners that watch the player's skip request,
// and the record of a skipped phase.
namespace tervak::game {

inline constexpr std::string_view visual_cpp_label = "Visual C++ Redistributable";
inline constexpr std::string_view directx_label = "DirectX End-User Runtime";

// The DirectX files that must all be in the system folder, in the order tested.
inline constexpr std::array<std::string_view, 7> directx_runtime_files { "d3dcompiler_43.dll", "d3dx9_43.dll",
    "d3dx11_43.dll", "xinput1_3.dll", "xaudio2_7.dll", "x3daudio1_7.dll", "xapofx1_5.dll" };

// How an installer run ended when it did not fail.
enum class InstallerOutcome {
    finished, // exit code 0 or 1638
    skipped, // the player asked to skip the components
    still_running, // the elevated installer goes on without the launcher waiting
};

// The waits of the runners; tests shorten them.
struct InstallerWaits {
    std::chrono::nanoseconds poll_interval = std::chrono::milliseconds(200);
    // How long the elevated installer is waited for before it is left to itself.
    std::chrono::nanoseconds elevated_limit = std::chrono::seconds(45);
    Timing timing {};
};

// A program and its arguments, as the components phase prepares them.
struct InstallerCommand {
    std::filesystem::path program;
    std::vector<std::string> arguments;
};

// Whether exit code `code` counts as an installed component (0, or 1638: a
// newer version is already installed).
bool is_installer_success_code(int code);

// True when "System32" below $SystemRoot (else $WINDIR) holds every file of
// `directx_runtime_files` as a regular file (links followed). Neither
// variable set: false without touching the disk. Never fails: what cannot be
// examined counts as missing.
bool directx_runtime_installed(platform::FileSystem& files = platform::system_file_system());

// Starts the installer without a console and waits for it with no time
// limit, looking at SKIP_COMPONENTS_REQUESTED before every poll; a skip ends
// the installer (its end is waited for) and answers skipped. Answers finished
// for a success code. Fails with "Unable to start <label>: <error>",
// "Unable to check <label>: <error>", "<label> exited with code <code>", or
// "<label> was ended by signal <number>".
Result<InstallerOutcome> run_installer(InstallerCommand const& command, std::string_view label,
    platform::ProcessRunner& processes = platform::system_process_runner(), InstallerWaits const& waits = {});

// Starts the DirectX web installer elevated with "/Q" (its path travels only
// in TERVAK_INSTALLER_PATH) and waits at most `waits.elevated_limit`. A skip
// answers skipped at once and leaves the installer running; so does the end
// of the wait, with still_running. Fails as run_installer, with the label
// "DirectX End-User Runtime".
Result<InstallerOutcome> run_installer_elevated(std::filesystem::path const& installer,
    platform::ProcessRunner& processes = platform::system_process_runner(), InstallerWaits const& waits = {});

// Records the components as handled for `game_version` although they were
// skipped: sets `prerequisitesInstalledFor`, saves the state, then sends the
// "skipped" progress event. Fails with the save's text (and sends nothing) or
// with emit_progress's text.
Result<void> record_components_installed(core::EventEmitter& emitter, ProgressWorkflow workflow,
    core::PersistedState& state, std::string const& game_version,
    core::PersistedStateStore& store = core::persisted_state_store());

} // namespace tervak::game
