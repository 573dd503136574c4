#pragma once

#include "shell/assets/asset_table.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a request of the web view under the application's own origin is
// answered from the asset table.
namespace tervak::shell {

// The entry page, which the window opens and every unknown path falls back to.
inline constexpr std::string_view entry_page_key = "/index.html";

// The file that answers a request; its headers come from the page header
// list (page_headers.h) by its key.
struct AssetResponse {
    std::string key;
    std::vector<std::uint8_t> bytes;
};

enum class LookupNote { fallback, missing };
// Told of every fallback taken and of a request that nothing answers.
using LookupLog = std::function<void(LookupNote, std::string_view key)>;

// The request path with one trailing "/" removed and percent-escapes decoded;
// an escape that is not two hexadecimal digits stays as written.
std::string decode_request_path(std::string_view path);

// Looks the path up as "/" + path, then with ".html", then with
// "/index.html", then as the entry page; the first file that decompresses
// answers. Nothing when all four miss.
std::optional<AssetResponse> resolve_asset_request(
    AssetTable const& table, std::string_view request_path, LookupLog const& log = {});

} // namespace tervak::shell
