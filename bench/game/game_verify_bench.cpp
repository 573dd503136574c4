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
#include "game/discarded_backup.h"
#include "game/game_manifest.h"
#include "game_commands/verify_game_files.h"
#include "platform/executable_path.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The text of one field of a compact JSON payload, enough to tell the steps
// of a run apart.
std::string_view field_text(std::string_view payload, std::string_view quoted_key)
{
    auto const start = payload.find(quoted_key);
    if (start == std::string_view::npos)
        return {};
    auto const from = start + quoted_key.size();
    return payload.substr(from, payload.find('"', from) - from);
}

// Keeps no event, only when each step of the run (its stage and activity,
// and the message of an indeterminate one) began, for the breakdown that
// tells where the time goes. An event of the step already running costs a
// look at an atomic, no lock: three files' events come at once, and on a
// busy machine a lock held by a thread that lost its processor would stall
// the others, which the run without this breakdown does not.
class StepTimingEmitter final : public tervak::core::EventEmitter {
public:
    explicit StepTimingEmitter(Clock::time_point const& started)
        : m_started(started)
    {
    }

    tervak::Result<void> emit(std::string_view, tervak::json::JsonText event_payload) override
    {
        std::string_view const payload = event_payload.text();
        auto const stage = field_text(payload, "\"stage\":\"");
        auto const activity = field_text(payload, "\"activity\":\"");
        bool const by_message
            = payload.find("\"indeterminate\":true") != std::string::npos || stage == "finalize";
        auto const message = by_message ? field_text(payload, "\"message\":\"") : std::string_view {};
        std::size_t const key = std::hash<std::string_view> {}(stage)*31
            + std::hash<std::string_view> {}(activity)*7 + std::hash<std::string_view> {}(message);
        if (m_last_key.load(std::memory_order_relaxed) == key)
            return {};
        std::scoped_lock const hold(m_lock);
        if (m_last_key.exchange(key) != key) {
            std::string step = std::string(stage) + "/" + std::string(activity);
            if (by_message)
                step += ": " + std::string(message);
            m_steps.emplace_back(std::move(step), Clock::now() - m_started);
        }
        return {};
    }

    // Each step as "<step>": <seconds from the start>, in the order they began.
    std::string steps_json() const
    {
        std::scoped_lock const hold(m_lock);
        std::string json = "{";
        for (auto const& [step, at] : m_steps)
            json += (json.size() > 1 ? ", \"" : "\"") + step
                + "\": " + std::to_string(std::chrono::duration<double>(at).count());
        return json + "}";
    }

private:
    Clock::time_point const& m_started;
    mutable std::mutex m_lock;
    std::atomic<std::size_t> m_last_key { 0 };
    std::vector<std::pair<std::string, Clock::duration>> m_steps;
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
    Clock::time_point started;
    auto const window = std::make_shared<StepTimingEmitter>(started);
    tervak::game_commands::GameCommandContext const context { .window = window,
        .signed_in = [] { return true; },
        .launcher_state = [] { return tervak::Result<tervak::game_commands::LauncherStateAnswer>({}); },
        .resolve_game_dir =
            [&](tervak::core::PersistedState const&) {
                return tervak::Result<std::filesystem::path>(game_dir);
            },
        .forget_missing_installation = [](tervak::core::PersistedState&) { return tervak::Result<void>(); },
        .game_running = [] { return false; },
        .install_components = {} };

    started = Clock::now();
    auto const verified = tervak::game_commands::verify_game_files(context);
    std::chrono::duration<double> const took = Clock::now() - started;
    // The old tree that the commit set aside goes on another thread; the
    // turn is free again once it has gone.
    (void)tervak::game::UpdateAreaTurn::take();
    std::chrono::duration<double> const tidy = Clock::now() - started;
    tervak::platform::install_executable_locator(nullptr);
    if (!verified) {
        std::cerr << verified.error() << '\n';
        return 1;
    }
    std::cout << "{\"seconds\": " << took.count() << ", \"tidy_seconds\": " << tidy.count()
              << ", \"files\": " << manifest->files.size() << ", \"steps\": " << window->steps_json()
              << "}\n";
    return 0;
}
