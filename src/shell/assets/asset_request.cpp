#include "shell/assets/asset_request.h"

#include "net/percent_encoding.h"

#include <array>
#include <utility>

namespace tervak::shell {

namespace {

std::string_view extension_of(std::string_view key)
{
    auto const slash = key.rfind('/');
    auto const dot = key.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    return key.substr(dot + 1);
}

} // namespace

std::string decode_request_path(std::string_view path)
{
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
    std::array<std::string, 4> const candidates {
        "/" + path,
        "/" + path + ".html",
        "/" + path + "/index.html",
        std::string(entry_page_key),
    };
    for (std::size_t attempt = 0; attempt < candidates.size(); ++attempt) {
        auto const& key = candidates[attempt];
        if (attempt > 0 && log)
            log(LookupNote::fallback, key);
        auto bytes = table.file(key);
        if (!bytes)
            continue;
        std::optional<std::string_view> policy;
        if (key == entry_page_key)
            policy = entry_page_policy;
        return AssetResponse { .key = key,
            .bytes = std::move(*bytes),
            .content_type = std::string(content_type_of(key)),
            .content_security_policy = policy };
    }
    if (log)
        log(LookupNote::missing, "/" + path);
    return std::nullopt;
}

std::string_view content_type_of(std::string_view key)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types { {
        { "html", "text/html" },
        { "js", "text/javascript" },
        { "mjs", "text/javascript" },
        { "css", "text/css" },
        { "json", "application/json" },
        { "ttf", "font/ttf" },
        { "otf", "font/otf" },
        { "woff", "font/woff" },
        { "woff2", "font/woff2" },
        { "webp", "image/webp" },
        { "png", "image/png" },
        { "svg", "image/svg+xml" },
        { "ico", "image/vnd.microsoft.icon" },
        { "txt", "text/plain" },
    } };
    std::string extension(extension_of(key));
    for (char& letter : extension) {
        if (letter >= 'A' && letter <= 'Z')
            letter = static_cast<char>(letter - 'A' + 'a');
    }
    for (auto const& [known, type] : types) {
        if (known == extension)
            return type;
    }
    return "application/octet-stream";
}

} // namespace tervak::shell
