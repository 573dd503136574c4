#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The page's files, built into the program: each one Brotli stream of the
// whole file, decompressed only when the web view asks for it.
namespace tervak::shell {

struct AssetEntry {
    // The file's path below the page's build folder, with forward slashes and
    // one leading slash: "/index.html", "/assets/index-….js".
    std::string_view key;
    std::size_t offset;
    std::size_t stored_size;
    std::size_t file_size;
};

class AssetTable {
public:
    // `entries` index into `stored`; both must outlive the table.
    AssetTable(std::span<AssetEntry const> entries, std::span<std::uint8_t const> stored)
        : m_entries(entries)
        , m_stored(stored)
    {
    }

    // The whole file, decompressed into a buffer of its full size; nothing
    // when the key is not in the table or its stream does not decompress to
    // exactly the recorded size (a partial file is never answered).
    std::optional<std::vector<std::uint8_t>> file(std::string_view key) const;

    // The entries in the table's order.
    std::span<AssetEntry const> entries() const { return m_entries; }

    std::span<std::uint8_t const> stored_bytes(AssetEntry const& entry) const
    {
        return m_stored.subspan(entry.offset, entry.stored_size);
    }

private:
    std::span<AssetEntry const> m_entries;
    std::span<std::uint8_t const> m_stored;
};

// The page built into this program: ui/dist when it was built, otherwise a
// placeholder page.
AssetTable const& embedded_page_assets();

} // namespace tervak::shell
