#include "shell/assets/asset_request.h"
#include "shell/assets/asset_table.h"

#include "core/sha256_hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tervak::shell {
// The table packed from tests/shell/test_assets.
AssetTable const& test_page_assets();
} // namespace tervak::shell

namespace {

using namespace tervak;
using shell::AssetTable;

std::string read_file(std::filesystem::path const& path)
{
    std::ifstream input(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>() };
}

std::string digest_of(std::vector<std::uint8_t> const& bytes)
{
    return core::sha256_hex(std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
}

// Every file of the folder comes back from the table byte for byte, and the
// table holds nothing else.
void expect_table_holds_folder(AssetTable const& table, std::filesystem::path const& folder)
{
    std::size_t files = 0;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        std::string const key = "/" + entry.path().lexically_relative(folder).generic_string();
        auto const served = table.file(key);
        ASSERT_TRUE(served) << key;
        EXPECT_EQ(digest_of(*served), core::sha256_hex(read_file(entry.path()))) << key;
    }
    EXPECT_EQ(table.entries().size(), files);
}

TEST(EmbeddedPage, every_file_of_the_page_folder_is_served_byte_for_byte)
{
    expect_table_holds_folder(shell::embedded_page_assets(), TERVAK_PAGE_FOLDER);
    EXPECT_TRUE(shell::embedded_page_assets().file("/index.html"));
}

TEST(EmbeddedPage, every_file_of_the_test_folder_is_served_byte_for_byte)
{
    expect_table_holds_folder(shell::test_page_assets(), TERVAK_TEST_ASSET_FOLDER);
}

struct ResolutionCase {
    char const* request;
    char const* served_key;
    int fallbacks;
};

class AssetResolution : public testing::TestWithParam<ResolutionCase> { };

TEST_P(AssetResolution, resolves_through_the_fallback_chain)
{
    auto const& [request, served_key, fallbacks] = GetParam();
    int noted = 0;
    auto const response = shell::resolve_asset_request(
        shell::test_page_assets(), request, [&](shell::LookupNote note, std::string_view) {
            noted += note == shell::LookupNote::fallback ? 1 : 0;
        });
    ASSERT_TRUE(response) << request;
    EXPECT_EQ(response->key, served_key);
    EXPECT_EQ(noted, fallbacks);
    auto const direct = shell::test_page_assets().file(served_key);
    ASSERT_TRUE(direct);
    EXPECT_EQ(response->bytes, *direct);
}

INSTANTIATE_TEST_SUITE_P(Paths, AssetResolution,
    testing::Values(ResolutionCase { "/", "/index.html", 0 }, ResolutionCase { "", "/index.html", 0 },
        ResolutionCase { "/index.html", "/index.html", 0 }, ResolutionCase { "/index", "/index.html", 1 },
        ResolutionCase { "/about", "/about.html", 1 }, ResolutionCase { "/docs", "/docs/index.html", 2 },
        ResolutionCase { "/docs/", "/docs/index.html", 2 }, ResolutionCase { "/assets", "/index.html", 3 },
        ResolutionCase { "/no/such/file.js", "/index.html", 3 },
        ResolutionCase { "/assets/app-1a2b3c4d.js", "/assets/app-1a2b3c4d.js", 0 },
        ResolutionCase { "/assets/with%20space.txt", "/assets/with space.txt", 0 },
        ResolutionCase { "/assets/%61pp-1a2b3c4d.js", "/assets/app-1a2b3c4d.js", 0 },
        ResolutionCase { "/assets/with%2", "/index.html", 3 }, ResolutionCase { "/%zz", "/index.html", 3 },
        ResolutionCase { "/assets/empty.json", "/assets/empty.json", 0 }));

// A copy of the test table's stored bytes with one change, to read through a
// table of its own.
struct AlteredTable {
    std::vector<std::uint8_t> stored;
    std::vector<shell::AssetEntry> entries;
    AssetTable table() const { return AssetTable(entries, stored); }
};

AlteredTable altered_copy()
{
    auto const& original = shell::test_page_assets();
    AlteredTable copy;
    copy.entries.assign(original.entries().begin(), original.entries().end());
    for (auto const& entry : copy.entries) {
        auto const bytes = original.stored_bytes(entry);
        copy.stored.resize(std::max(copy.stored.size(), entry.offset + entry.stored_size));
        std::ranges::copy(bytes, copy.stored.begin() + static_cast<std::ptrdiff_t>(entry.offset));
    }
    return copy;
}

shell::AssetEntry& entry_of(AlteredTable& copy, std::string_view key)
{
    return *std::ranges::find(copy.entries, key, &shell::AssetEntry::key);
}

TEST(DamagedAssets, a_damaged_stream_is_not_found_and_the_request_falls_back)
{
    auto copy = altered_copy();
    auto const& script = entry_of(copy, "/assets/app-1a2b3c4d.js");
    for (std::size_t index = 0; index < script.stored_size; ++index)
        copy.stored[script.offset + index] ^= 0x5a;
    auto const table = copy.table();
    EXPECT_FALSE(table.file("/assets/app-1a2b3c4d.js"));
    auto const response = shell::resolve_asset_request(table, "/assets/app-1a2b3c4d.js");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->key, "/index.html");
}

TEST(DamagedAssets, a_cut_stream_or_a_wrong_size_never_serves_a_partial_file)
{
    auto copy = altered_copy();
    entry_of(copy, "/assets/noise.png").stored_size -= 7;
    entry_of(copy, "/about.html").file_size += 1;
    entry_of(copy, "/assets/style-00000000.css").file_size -= 1;
    auto const table = copy.table();
    EXPECT_FALSE(table.file("/assets/noise.png"));
    EXPECT_FALSE(table.file("/about.html"));
    EXPECT_FALSE(table.file("/assets/style-00000000.css"));
    EXPECT_TRUE(table.file("/index.html"));
}

TEST(DamagedAssets, nothing_answers_when_the_entry_page_is_damaged_too)
{
    auto copy = altered_copy();
    auto const& entry = entry_of(copy, "/index.html");
    copy.stored[entry.offset] ^= 0xff;
    copy.stored[entry.offset + 1] ^= 0xff;
    bool missing_noted = false;
    auto const response = shell::resolve_asset_request(
        copy.table(), "/nothing", [&](shell::LookupNote note, std::string_view) {
            missing_noted |= note == shell::LookupNote::missing;
        });
    EXPECT_FALSE(response);
    EXPECT_TRUE(missing_noted);
}

} // namespace
