// Throughput of hash_game_file_blocking over one file named by
// TERVAK_HASH_BENCH_FILE, with and without a progress context. Run through
// hash_throughput.py, which sets the file up and compares with openssl.
#include "core/event_emitter.h"
#include "game/file_integrity.h"
#include "game/progress_tracker.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

class DiscardingEmitter final : public tervak::core::EventEmitter {
public:
    tervak::Result<void> emit(std::string_view, tervak::json::JsonText payload) override
    {
        benchmark::DoNotOptimize(payload);
        return {};
    }
};

std::filesystem::path bench_file()
{
    char const* path = std::getenv("TERVAK_HASH_BENCH_FILE");
    return path ? path : "";
}

void hash_file(benchmark::State& state, bool with_progress)
{
    using namespace tervak::game;
    auto const path = bench_file();
    std::error_code error;
    auto const size = std::filesystem::file_size(path, error);
    if (error) {
        state.SkipWithError("set TERVAK_HASH_BENCH_FILE to an existing file");
        return;
    }
    auto const tracker = new_progress_tracker(std::make_shared<DiscardingEmitter>(), size,
        ProgressWorkflow::repair, ProgressActivity::verifying_game_files);
    FileCheckProgress const progress { tracker, "Tervak/Content/Paks/bench.pak", 1, 1, size };
    for (auto _ : state) {
        // No digest matches "-", so the whole file is read and the mismatch
        // text is built, as for a real check.
        auto outcome = hash_game_file_blocking(path, "-", with_progress ? &progress : nullptr);
        benchmark::DoNotOptimize(outcome);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}

void hash_game_file(benchmark::State& state) { hash_file(state, false); }
void hash_game_file_with_progress(benchmark::State& state) { hash_file(state, true); }

} // namespace

BENCHMARK(hash_game_file)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(hash_game_file_with_progress)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
