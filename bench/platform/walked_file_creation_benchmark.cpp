// Creating the files of a game tree (as downloads and staged copies do)
// through a run's walked view beside the plain file system: the view keeps
// the folders it opened, so a file in a known folder costs one openat and
// the two should take about the same time, whatever the depth of the tree.
//
//     build/release/bench/platform/walked_file_creation_benchmark
#include "platform/file_system.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Four levels of folders, 100 files in each deepest folder.
std::vector<std::filesystem::path> game_files(std::filesystem::path const& root, std::int64_t count)
{
    std::vector<std::filesystem::path> files;
    for (std::int64_t i = 0; i < count; ++i)
        files.push_back(root / "Tervak" / "Content" / ("Paks" + std::to_string(i / 1000))
            / ("Folder" + std::to_string(i / 100)) / ("file" + std::to_string(i) + ".pak"));
    return files;
}

enum class Through { plain, walked_view };

void create_files(benchmark::State& state, Through through)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "walked-bench-XXXXXX").string();
    std::filesystem::path const scratch = ::mkdtemp(pattern.data());
    auto const root = scratch / "game";
    auto const paths = game_files(root, state.range(0));
    auto& plain = tervak::platform::system_file_system();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(root);
        auto const view = plain.walked_from(root);
        auto& files = through == Through::plain ? plain : *view;
        state.ResumeTiming();
        for (auto const& path : paths) {
            if (!files.create_directories(path.parent_path()))
                state.SkipWithError("folder not made");
            auto file = files.open_for_writing(path, tervak::platform::WriteStart::truncate);
            if (!file || !file->close())
                state.SkipWithError("file not made");
        }
    }
    std::filesystem::remove_all(scratch);
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void plain_file_system(benchmark::State& state) { create_files(state, Through::plain); }
void walked_view(benchmark::State& state) { create_files(state, Through::walked_view); }

} // namespace

BENCHMARK(plain_file_system)->Arg(2'000)->Arg(20'000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(walked_view)->Arg(2'000)->Arg(20'000)->Complexity()->Unit(benchmark::kMillisecond);
