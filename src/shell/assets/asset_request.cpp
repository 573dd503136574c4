/*
 * Maps a request path to a file of the asset table by trying a fixed list of keys in order, the
 * entry page last.
 */
#include "shell/assets/asset_request.h"

#include "net/percent_encoding.h"

#include <array>
#include <utility>

namespace tervak::shell {

std::string decode_request_path(std::string_view path)
{
    // Stripped before decoding, so only a literal final "/" goes and an encoded "%2F" stays in the
    // path.
    if (path.ends_with('/'))
        path.remove_suffix(1);
    return net::percent_decode(path);
}

std::optional<AssetResponse> resolve_asset_request(
    AssetTable const& table, std::string_view request_path, LookupLog const& log)
{
    std::string path = decode_request_path(request_path);
    if (path.empty())
        path = "index.html";
    else if (path.starts_with('/'))
        path.erase(0, 1);
    // For "/docs/" the keys are "/docs", "/docs.html", "/docs/index.html" and "/index.html".
    std::array<std::string, 4> const candidates {
        "/" + path,
        "/" + path + ".html",
        "/" + path + "/index.html",
        std::string(entry_page_key),
    };
    for (std::size_t attempt = 0; attempt < candidates.size(); ++attempt) {
        auto const& key = candidates[attempt];
        // The first key is the direct match and is not logged; a fallback is logged before its
        // lookup, so it is reported even if it misses too.
        if (attempt > 0 && log)
            log(LookupNote::fallback, key);
        auto bytes = table.file(key);
        if (!bytes)
            continue;
        return AssetResponse { .key = key, .bytes = std::move(*bytes) };
    }
    if (log)
        log(LookupNote::missing, "/" + path);
    return std::nullopt;
}

} // namespace tervak::shell
