// Installs one game into a fresh staging folder through check_manifest_files,
// the way an install run does, and reports its wall time and the process's
// peak resident memory as one JSON line. install_throughput.sh runs it beside
// curl and openssl on the same files:
//
//     game_install_bench <manifest.json> <ca file> <staging folder>

#include "game/game_manifest.h"
#include "game/manifest_file_check.h"

#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

class DiscardingEmitter final : public tervak::core::EventEmitter {
public:
    tervak::Result<void> emit(std::string_view, tervak::json::JsonText) override { return {}; }
};

std::string read_text(char const* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: game_install_bench <manifest.json> <ca file> <staging folder>\n";
        return 2;
    }
    auto const manifest = tervak::game::parse_game_manifest_text(read_text(argv[1]));
    if (!manifest) {
        std::cerr << manifest.error() << '\n';
        return 1;
    }
    std::filesystem::path const staging = argv[3];
    tervak::game::FileSyncRun const run { .game_dir = staging.parent_path() / "game",
        .staging_dir = staging,
        .target = *manifest,
        .workflow = tervak::game::ProgressWorkflow::install,
        .reuse = tervak::game::InstalledFileReuse::forbidden };
    tervak::game::FileCheckServices const services { .window = std::make_shared<DiscardingEmitter>(),
        .environment = { .client = { .ca_file = std::filesystem::path(argv[2]) } } };

    auto const started = std::chrono::steady_clock::now();
    auto const result = tervak::game::check_manifest_files(run, services);
    std::chrono::duration<double> const took = std::chrono::steady_clock::now() - started;
    if (!result) {
        std::cerr << result.error() << '\n';
        return 1;
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::cout << "{\"seconds\": " << took.count() << ", \"peak_rss_kib\": " << usage.ru_maxrss
              << ", \"files\": " << manifest->files.size() << "}\n";
    return 0;
}
