#pragma once

#include "base/result.h"
#include "net/http_client.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The two small documents of the patch route, the catalogue and the patch
// index, fetched over HTTPS into memory.
namespace tervak::patches {

// The largest patch document body kept: 4 MiB.
inline constexpr std::uint64_t patch_document_body_limit = 4 * 1024 * 1024;

// The settings of the client that each fetch builds for itself: a connect
// time-out of 15 s, a total time-out of 60 s, the system's certificate store.
// Tests trust their own CA and shorten the time-outs through a copy.
net::HttpClientOptions patch_document_client_options();

// Downloads one patch document with a client of its own and answers its body.
// Only an https URL without user name or password is asked, and every
// redirect must stay on https. With an expected size, a body of another
// length is refused before any digest is computed; with an expected SHA-256
// (any letter case), a body of another digest is refused.
// Fails with the texts of `validate_https_url` under the label "URL патча",
// "Не удалось создать HTTP-клиент патчей: <error>",
// "Не удалось скачать описание патча: <error>" (no response),
// "Описание патча недоступно: <status error>" (400 to 599),
// "Описание патча превышает допустимый размер" (declared or received body
// above 4 MiB), "Не удалось прочитать описание патча: <error>",
// "Размер patch-index не совпадает с каталогом",
// "SHA-256 patch-index не совпадает с каталогом".
Result<std::string> fetch_patch_document(std::string_view url, std::optional<std::uint64_t> expected_size,
    std::optional<std::string_view> expected_sha256,
    net::HttpClientOptions const& client_options = patch_document_client_options());

} // namespace tervak::patches
