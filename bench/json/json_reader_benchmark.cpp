// Reading a 100,000-file game manifest: the record reader beside
// nlohmann-json's own DOM parse of the same bytes.
//
//     build/release/bench/json/json_reader_benchmark
#include "json/read.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

struct ManifestFile {
    std::string path;
    std::string url;
    std::uint64_t size = 0;
    std::string sha256;
    std::optional<std::uint64_t> chunk_size;
};

// The argument carries only a type, which lets argument-dependent lookup find this overload beside
// the struct. The quoted names are the JSON keys and have to match what manifest_document writes:
// "chunkSize" there fills chunk_size here.
constexpr auto json_record(std::type_identity<ManifestFile>)
{
    using namespace tervak::json;
    return describe_record<ManifestFile>("GameManifestFile", field("path", &ManifestFile::path),
        field("url", &ManifestFile::url), field("size", &ManifestFile::size),
        field("sha256", &ManifestFile::sha256), field("chunkSize", &ManifestFile::chunk_size));
}

struct Manifest {
    std::uint32_t schema_version = 0;
    std::string game_version;
    std::vector<ManifestFile> files;
    std::optional<std::string> executable;
};

constexpr auto json_record(std::type_identity<Manifest>)
{
    using namespace tervak::json;
    return describe_record<Manifest>("GameManifest", field("schemaVersion", &Manifest::schema_version),
        field("gameVersion", &Manifest::game_version), field("files", &Manifest::files),
        field("executable", &Manifest::executable));
}

std::string const& manifest_document()
{
    // Built on the first call and kept, so both benchmarks parse the same bytes. They fetch it
    // before their timing loops, which keeps the cost of building it out of the results.
    static std::string const document = [] {
        std::string text = R"({"schemaVersion":1,"gameVersion":"1.0.0","executable":"Tervak.exe","files":[)";
        // record_reader compares the parsed file count with this bound, so the two must change
        // together. Sizes differ per entry: i = 0 gives 1048576 and i = 99999 gives 1148575.
        for (int i = 0; i < 100000; ++i) {
            if (i > 0)
                text += ',';
            auto const n = std::to_string(i);
            text += R"({"path":"Tervak/Content/Paks/pak)" + n
                + R"(.pak","url":"https://cdn.example/game/1.0.0/Tervak/Content/Paks/pak)" + n
                + R"(.pak","size":)" + std::to_string(1048576 + i)
                + R"(,"sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08","chunkSize":8388608})";
        }
        return text + "]}";
    }();
    return document;
}

void record_reader(benchmark::State& state)
{
    auto const& document = manifest_document();
    for (auto _ : state) {
        // The parsed value lives for one iteration, so freeing its strings and vector is timed
        // along with the parse.
        auto manifest = tervak::json::parse_document<Manifest>(document, tervak::json::Input::Bytes);
        if (!manifest || manifest->files.size() != 100000)
            state.SkipWithError("manifest did not read");
        benchmark::DoNotOptimize(manifest);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.size()));
}

// The baseline builds a generic tree without mapping it to structs. It needs no result check,
// because parse throws on malformed input.
void nlohmann_dom_parse(benchmark::State& state)
{
    auto const& document = manifest_document();
    for (auto _ : state) {
        auto value = nlohmann::json::parse(document);
        benchmark::DoNotOptimize(value);
    }
    // Same formula as in record_reader, document size times iterations, so the two byte rates
    // compare directly.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.size()));
}

} // namespace

BENCHMARK(record_reader)->Unit(benchmark::kMillisecond);
BENCHMARK(nlohmann_dom_parse)->Unit(benchmark::kMillisecond);
