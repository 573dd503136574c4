// Reading a JSON object of many keys into the generic value (as the
// launcher reads an unknown document, a page's call or the command host's
// arguments): the cost should grow with the keys, not with their square.
// Beside it, nlohmann-json's own parse into the same ordered value, which
// looks each key up in the keys before it, so that reading one object costs
// the square of its keys: the reading the page's calls and the command
// host's arguments had before they went through the reader.
//
//     build/release/bench/json/generic_object_benchmark
#include "json/read.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string object_of(std::int64_t keys)
{
    std::string text = "{";
    for (std::int64_t i = 0; i < keys; ++i) {
        if (i > 0)
            text += ',';
        text += "\"key-" + std::to_string(i) + "\":" + std::to_string(i);
    }
    return text + "}";
}

void read_object(benchmark::State& state)
{
    auto const text = object_of(state.range(0));
    for (auto _ : state) {
        auto value = tervak::json::parse_document<nlohmann::ordered_json>(text, tervak::json::Input::Text);
        benchmark::DoNotOptimize(value);
    }
    state.SetComplexityN(state.range(0));
}

void nlohmann_ordered_parse(benchmark::State& state)
{
    auto const text = object_of(state.range(0));
    for (auto _ : state) {
        auto value = nlohmann::ordered_json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(nlohmann_ordered_parse)
    ->RangeMultiplier(10)
    ->Range(1'000, 10'000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(read_object)
    ->RangeMultiplier(10)
    ->Range(1'000, 100'000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
