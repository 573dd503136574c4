#pragma once

#include "base/result.h"
#include "json/record.h"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace tervak::core {

// The signed-in player's credentials as state.json keeps them, protected, in
// `encryptedAuth`. Its keys are snake case, unlike every other record.
struct EncryptedAuthData {
    std::optional<std::string> yandex_id;
    std::optional<std::string> auth_token;

    bool operator==(EncryptedAuthData const&) const = default;
};

constexpr auto json_record(std::type_identity<EncryptedAuthData>)
{
    using namespace tervak::json;
    // Written with the id first; both keys always, null standing for none.
    return describe_record<EncryptedAuthData>("EncryptedAuthData",
        field("yandex_id", &EncryptedAuthData::yandex_id),
        field("auth_token", &EncryptedAuthData::auth_token));
}

// Reads the clear bytes of `encryptedAuth` as one document. Fails with the
// JSON reader's text.
Result<EncryptedAuthData> parse_encrypted_auth_data(std::string_view bytes);

// The compact JSON text that gets protected: {"yandex_id":...,"auth_token":...}.
// Fails when a value is not UTF-8 text.
Result<std::string> encrypted_auth_data_text(EncryptedAuthData const& data);

// The credentials of a protected text. Fails with
// "Неподдерживаемый формат зашифрованных данных авторизации" (no prefix),
// "Некорректные зашифрованные данные авторизации" (not hexadecimal digits),
// the texts of dpapi_unprotect, or
// "Не удалось прочитать зашифрованные данные авторизации: <reader's text>".
Result<EncryptedAuthData> unprotect_auth_data(std::string_view protected_text);

// The protected text of the credentials; fails as dpapi_protect, or with
// "Не удалось подготовить данные авторизации: <reason>".
Result<std::string> protect_auth_data(EncryptedAuthData const& data);

} // namespace tervak::core
