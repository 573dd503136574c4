#include "shell/assets/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>

namespace tervak::shell {

std::optional<std::vector<std::uint8_t>> AssetTable::file(std::string_view key) const
{
    auto const found = std::ranges::find(m_entries, key, &AssetEntry::key);
    if (found == m_entries.end() || found->offset + found->stored_size > m_stored.size())
        return std::nullopt;
    auto const stored = stored_bytes(*found);
    // Never a null buffer, even for an empty file.
    std::vector<std::uint8_t> bytes(std::max<std::size_t>(found->file_size, 1));
    std::size_t decoded_size = found->file_size;
    // One call with the output sized to the file: a stream that wants more
    // room, stops early or is damaged fails here rather than being served.
    auto const result = BrotliDecoderDecompress(stored.size(), stored.data(), &decoded_size, bytes.data());
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != found->file_size)
        return std::nullopt;
    bytes.resize(decoded_size);
    return bytes;
}

} // namespace tervak::shell
