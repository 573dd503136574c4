// Verifies one installed game through verify_game_files, the way the repair
// command runs it (every file hashed before it is kept, then once more in the
// final check, then committed), and reports its wall time as one JSON line.
// verify_throughput.sh runs it beside openssl over the same files:
//
//     game_verify_bench <manifest.json> <game folder> <launcher folder>
//
// The launcher folder stands in for the executable's: the installation is
// recorded in its data folder, as an install would have left it.

#include "core/data_folder.h"
#include "core/persisted_state_store.h"
#include "game/game_manifest.h"
#include "game_commands/verify_game_files.h"
#include "platform/executable_path.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

class DiscardingEmitter final : public tervak::core::EventEmitter {
public:
    tervak::Result<void> emit(std::string_view, tervak::json::JsonText) override { return {}; }
};

class LauncherFolderLocator final : public tervak::platform::ExecutableLocator {
public:
    explicit LauncherFolderLocator(std::filesystem::path folder)
        : m_executable(std::move(folder) / "Tervak.exe")
    {
    }
    tervak::Result<std::filesystem::path> executable_path() const override { return m_executable; }

private:
    std::filesystem::path m_executable;
};

std::string read_text(char const* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The state and installed manifest an install of `manifest` into `game_dir` leaves.
tervak::Result<void> record_installation(std::string const& manifest_text,
    tervak::game::GameManifest const& manifest, std::filesystem::path const& game_dir)
{
    std::filesystem::create_directories(TRY(tervak::core::launcher_data_dir()));
    std::ofstream(TRY(tervak::core::installed_manifest_path()), std::ios::binary) << manifest_text;
    auto state = TRY(tervak::core::load_persisted_state());
    state.installed_version = manifest.game_version;
    state.current_path = game_dir.string();
    state.executable = manifest.executable;
    return tervak::core::save_persisted_state(state);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: game_verify_bench <manifest.json> <game folder> <launcher folder>\n";
        return 2;
    }
    auto const manifest_text = read_text(argv[1]);
    auto const manifest = tervak::game::parse_game_manifest_text(manifest_text);
    if (!manifest) {
        std::cerr << manifest.error() << '\n';
        return 1;
    }
    std::filesystem::path const game_dir = argv[2];
    LauncherFolderLocator const locator(argv[3]);
    tervak::platform::install_executable_locator(&locator);
    if (auto recorded = record_installation(manifest_text, *manifest, game_dir); !recorded) {
        std::cerr << recorded.error() << '\n';
        return 1;
    }
    tervak::game_commands::GameCommandContext const context { .window = std::make_shared<DiscardingEmitter>(),
        .signed_in = [] { return true; },
        .launcher_state = [] { return tervak::Result<tervak::game_commands::LauncherStateAnswer>({}); },
        .resolve_game_dir =
            [&](tervak::core::PersistedState const&) {
                return tervak::Result<std::filesystem::path>(game_dir);
            },
        .forget_missing_installation = [](tervak::core::PersistedState&) { return tervak::Result<void>(); },
        .game_running = [] { return false; },
        .install_components = {} };

    auto const started = std::chrono::steady_clock::now();
    auto const verified = tervak::game_commands::verify_game_files(context);
    std::chrono::duration<double> const took = std::chrono::steady_clock::now() - started;
    tervak::platform::install_executable_locator(nullptr);
    if (!verified) {
        std::cerr << verified.error() << '\n';
        return 1;
    }
    std::cout << "{\"seconds\": " << took.count() << ", \"files\": " << manifest->files.size() << "}\n";
    return 0;
}
