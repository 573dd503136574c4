// Rewrites a JSON file again and again through write_json_atomically, for the
// test that kills it at random moments. Each record carries its counter and a
// payload made from it, so a reader can tell a whole record from a torn one.
// Usage: json_rewriter <target> <last counter>; starts after the counter found
// in the target.

#include "core/atomic_json_file.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <fstream>
#include <iostream>
#include <string_view>

namespace {

int counter_in(std::filesystem::path const& target)
{
    std::ifstream stream(target, std::ios::binary);
    auto const record = nlohmann::json::parse(stream, nullptr, false);
    if (record.is_discarded() || !record.contains("counter"))
        return 0;
    return record["counter"].get<int>();
}

} // namespace

int main(int argc, char** argv)
{
    int last = 0;
    if (argc != 3
        || std::from_chars(argv[2], argv[2] + std::string_view(argv[2]).size(), last).ec != std::errc {}) {
        std::cerr << "usage: json_rewriter <target> <last counter>\n";
        return 2;
    }
    std::filesystem::path const target = argv[1];
    for (int counter = counter_in(target) + 1; counter <= last; ++counter) {
        nlohmann::ordered_json const record { { "counter", counter },
            { "payload", std::string(65536, static_cast<char>('a' + counter % 26)) } };
        if (auto written = tervak::core::write_json_atomically(target, record); !written) {
            std::cerr << written.error() << '\n';
            return 1;
        }
    }
    return 0;
}
