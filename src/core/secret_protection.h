#pragma once

#include "base/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tervak::core {

// Secrets of state.json are stored as protected texts: "dpapi-v1:" followed by
// the protected block in hexadecimal digits (lowercase when written, either
// case when read). The block is bound to the current user.

// Two lowercase digits per byte, high digit first.
std::string hex_encode(std::span<std::uint8_t const> bytes);

// The bytes of a text of hexadecimal digits (either case). Fails with
// "Некорректные зашифрованные данные авторизации" for an odd length or any
// other byte; no partial result.
Result<std::vector<std::uint8_t>> decode_hex(std::string_view digits);

// The protected block of the clear bytes. Fails with
// "Слишком большой блок авторизации" beyond 4,294,967,295 bytes, or
// "Не удалось зашифровать данные авторизации: <message> (os error N)".
Result<std::vector<std::uint8_t>> dpapi_protect(std::span<std::uint8_t const> clear);

// The clear bytes of a protected block. Fails with
// "Слишком большой блок авторизации" or
// "Не удалось расшифровать данные авторизации: <message> (os error N)", the
// latter for a block of another user or a damaged one.
Result<std::vector<std::uint8_t>> dpapi_unprotect(std::span<std::uint8_t const> block);

// The protected text of `text`'s UTF-8 bytes, untrimmed. Fails as dpapi_protect.
Result<std::string> protect_text(std::string_view text);

// The clear text of a protected manifest address. Fails with
// "Неподдерживаемый формат зашифрованного URL manifest" (no prefix),
// decode_hex's or dpapi_unprotect's text, or
// "Не удалось прочитать зашифрованный URL manifest: <UTF-8 fault>".
Result<std::string> unprotect_text(std::string_view protected_text);

// The clear bytes of protected credentials (the compact JSON text of an
// EncryptedAuthData), for the reader of that record. Fails with
// "Неподдерживаемый формат зашифрованных данных авторизации" (no prefix), or
// decode_hex's or dpapi_unprotect's text.
Result<std::string> unprotect_auth_data_bytes(std::string_view protected_text);

} // namespace tervak::core
