// Rebuilds every file of a patch list with apply_vcdiff_patch, one after the
// other as the package application does, with the xdelta3 the launcher
// carries, and reports the wall time as one JSON line.
// patch_apply_throughput.sh runs it beside xdelta3 -d and openssl:
//
//     patch_apply_bench <patches.json>
//
// patches.json: [{"base", "delta", "output", "path", "size", "sha256"}, ...]

#include "patches/vcdiff_application.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <iostream>

namespace {

class DiscardingEmitter final : public tervak::core::EventEmitter {
public:
    tervak::Result<void> emit(std::string_view, tervak::json::JsonText) override { return {}; }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: patch_apply_bench <patches.json>\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    auto const patches = nlohmann::json::parse(in);
    DiscardingEmitter window;
    std::uint64_t total = 0;
    for (auto const& patch : patches)
        total += patch["size"].get<std::uint64_t>();
    auto const started = std::chrono::steady_clock::now();
    std::uint64_t done = 0;
    std::uint64_t index = 0;
    for (auto const& patch : patches) {
        tervak::patches::VcdiffPatchFile const file { .base = patch["base"].get<std::string>(),
            .delta = patch["delta"].get<std::string>(),
            .output = patch["output"].get<std::string>(),
            .target = { .path = patch["path"].get<std::string>(),
                .size = patch["size"].get<std::uint64_t>(),
                .sha256 = patch["sha256"].get<std::string>() },
            .index = ++index,
            .count = patches.size(),
            .done_bytes = done,
            .total_bytes = total };
        auto const applied = tervak::patches::apply_vcdiff_patch(window, std::nullopt, file);
        if (!applied) {
            std::cerr << file.target.path << ": " << applied.error() << '\n';
            return 1;
        }
        done += file.target.size;
    }
    std::chrono::duration<double> const seconds = std::chrono::steady_clock::now() - started;
    std::cout << nlohmann::json { { "seconds", seconds.count() } }.dump() << '\n';
    return 0;
}
