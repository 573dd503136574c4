// Downloads one URL with the launcher's HTTP client and reports its rate.
// nginx_throughput.sh runs it beside curl on the same file:
//
//     net_throughput_bench --url=https://127.0.0.1:PORT/big.bin --ca-file=ca.pem [benchmark flags]

#include "net/http_client.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Set by main before the benchmarks run, since a registered benchmark function receives only its
// State.
std::string target_url;
std::string ca_file;

void client_download(benchmark::State& state)
{
    tervak::net::HttpClientOptions options;
    if (!ca_file.empty())
        options.ca_file = ca_file;
    // One client serves every iteration, and creating it stays outside the timed loop.
    auto const client = tervak::net::HttpClient::create(options);
    if (!client) {
        state.SkipWithError(client.error().c_str());
        return;
    }
    std::uint64_t total = 0;
    tervak::net::ResponseHandler handler;
    // Blocks are counted and dropped, so no disk write enters the measurement. The lambda refers
    // to total, which is declared first and outlives the handler.
    handler.on_block = [&total](std::span<std::byte const> block) {
        total += block.size();
        benchmark::DoNotOptimize(block.data());
        return tervak::net::ResponseFlow::proceed;
    };
    for (auto _ : state) {
        auto const head = client->send(tervak::net::HttpRequest::get(target_url), handler);
        if (!head || head->status != 200) {
            state.SkipWithError(head ? head->status_text().c_str() : head.error().text.c_str());
            return;
        }
    }
    // total already sums every iteration, so it is not multiplied again: three downloads of 1000
    // bytes report 3000.
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

// A download mostly waits on the network, so the rate is taken from wall time instead of CPU time.
BENCHMARK(client_download)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Collects what the benchmark library should see, including argv[0], which it expects first.
    // The offsets 6 and 10 below are the lengths of the two prefixes.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string_view const argument = argv[i];
        if (argument.starts_with("--url="))
            target_url = argument.substr(6);
        else if (argument.starts_with("--ca-file="))
            ca_file = argument.substr(10);
        else
            rest.push_back(argv[i]);
    }
    if (target_url.empty()) {
        std::fputs("usage: net_throughput_bench --url=URL [--ca-file=FILE] [benchmark flags]\n", stderr);
        return 2;
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
