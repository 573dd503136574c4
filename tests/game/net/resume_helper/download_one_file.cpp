// Downloads one game file the way a launcher run does, for the test that
// kills it mid-body and starts it again:
//     download_one_file <url> <target> <size> <sha256> <ca file>
// Exits 0 when the target holds the verified file, 1 with the failure text on
// standard error otherwise.
#include "game/download_engine.h"
#include "net/http_client.h"

#include <charconv>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>

namespace {

class DiscardingEmitter final : public tervak::core::EventEmitter {
public:
    tervak::Result<void> emit(std::string_view, tervak::json::JsonText) override { return {}; }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::cerr << "usage: download_one_file <url> <target> <size> <sha256> <ca file>\n";
        return 2;
    }
    std::string_view const size_text(argv[3]);
    std::uint64_t size = 0;
    if (std::from_chars(size_text.data(), size_text.data() + size_text.size(), size).ec != std::errc {}) {
        std::cerr << "bad size\n";
        return 2;
    }
    auto client = tervak::net::HttpClient::create({ .ca_file = std::filesystem::path(argv[5]) });
    if (!client) {
        std::cerr << client.error() << '\n';
        return 1;
    }
    tervak::game::GameManifestFile file;
    file.path = "Tervak/resumed.pak";
    file.url = argv[1];
    file.size = size;
    file.sha256 = argv[4];
    DiscardingEmitter emitter;
    auto const result = tervak::game::download_game_file(emitter, *client, file, argv[2], {});
    if (!result) {
        std::cerr << result.error() << '\n';
        return 1;
    }
    return 0;
}
