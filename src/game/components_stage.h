#pragma once

#include "base/result.h"
#include "core/event_emitter.h"
#include "core/manifest_address.h"
#include "core/persisted_state.h"
#include "core/persisted_state_store.h"
#include "game/directx_installer.h"
#include "game/prerequisite_components.h"
#include "game/progress_payload.h"
#include "platform/code_signature.h"
#include "platform/file_system.h"
#include "platform/process.h"

#include <filesystem>
#include <string>
#include <string_view>

// The last stage of install_or_update: the Visual C++ runtime from the game
// tree and the DirectX runtime from Microsoft's web installer, each at most
// once per game version unless DirectX has gone missing.
namespace tervak::game {

// The Visual C++ installer below the game folder, and its arguments.
inline constexpr std::string_view visual_cpp_installer_path
    = "Tervak/Engine/Extras/Redist/en-us/vc_redist.x64.exe";

// What the stage uses of the rest of the launcher; all but the emitter have
// the system's defaults.
struct ComponentsStageServices {
    core::EventEmitter& emitter; // the calling window
    core::PersistedStateStore& store = core::persisted_state_store();
    DirectxInstallerSource directx_source = { std::string(core::cdn_base_url()) };
    platform::SignatureVerifier const& signatures = platform::system_signature_verifier();
    platform::ProcessRunner& processes = platform::system_process_runner();
    platform::FileSystem& files = platform::system_file_system();
    InstallerWaits waits {};
};

// Installs what the game needs for `target_version` in `game_folder`,
// recording the version in `state` (saved) once the components count as
// handled. Nothing happens when `prerequisitesInstalledFor` already equals the
// version and DirectX is present. A skip request before or during an
// installer records the version and ends the stage. Fails with
// "Visual C++ Redistributable installer not found: <path>", the texts of the
// runners, of the installer download and its signature check, of
// launcher_data_dir, of the save and of emit_progress.
Result<void> install_prerequisite_components(ComponentsStageServices const& services,
    ProgressWorkflow workflow, core::PersistedState& state, std::filesystem::path const& game_folder,
    std::string const& target_version);

} // namespace tervak::game
