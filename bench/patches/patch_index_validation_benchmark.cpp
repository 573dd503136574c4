// Checking a patch index against the target manifest: 2,000 to 20,000
// entries against a manifest of ten times as many files (the case that took
// 17 s while each entry searched the manifest). The cost should grow with
// entries plus files, not with their product.
//
//     build/release/bench/patches/patch_index_validation_benchmark
#include "tervak-patch-format/patch_index_validation.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace tervak::patch_format;

std::string const digest(64, 'a');

tervak::Result<void> any_url(std::string_view, std::string_view) { return {}; }

struct Update {
    std::vector<std::string> paths;
    PatchIndex index;
};

Update update_of(std::size_t entries, std::size_t files)
{
    Update update;
    for (std::size_t i = 0; i < files; ++i)
        update.paths.push_back("Tervak/Content/file-" + std::to_string(i) + ".pak");
    update.index.schema_version = 2;
    update.index.base_version = "1";
    update.index.target_version = "2";
    update.index.archive = PatchArchiveDescriptor { "7z", "tvpak", 100,
        { { "p.001", "https://cdn.example/p.001", 100, digest } } };
    // The entries name the last files of the manifest, the farthest for a search.
    for (std::size_t i = files - entries; i < files; ++i)
        update.index.entries.push_back({ update.paths[i], PatchOperation::Added, std::nullopt,
            FileDescriptor { update.paths[i], 1, digest }, std::nullopt, std::nullopt });
    return update;
}

void validate_index(benchmark::State& state)
{
    auto const entries = static_cast<std::size_t>(state.range(0));
    auto const update = update_of(entries, entries * 10);
    TargetManifest manifest { "2", {} };
    for (auto const& path : update.paths)
        manifest.files.push_back({ path, 1, digest });
    for (auto _ : state) {
        auto checked = validate_patch_index(update.index, "1", manifest, any_url);
        if (!checked)
            state.SkipWithError(checked.error().c_str());
        benchmark::DoNotOptimize(checked);
    }
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(validate_index)->Arg(2'000)->Arg(20'000)->Complexity()->Unit(benchmark::kMillisecond);
