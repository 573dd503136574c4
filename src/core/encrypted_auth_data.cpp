/*
 * Turns the credentials record into protected text and back: writing goes from record to compact
 * JSON to protect_text, and reading undoes the two steps in reverse. A failing step ends the
 * chain, so a caller gets whole credentials or an error.
 */
#include "core/encrypted_auth_data.h"

#include "base/utf8_validation.h"
#include "core/secret_protection.h"
#include "json/read.h"
#include "json/write.h"

namespace tervak::core {

Result<EncryptedAuthData> parse_encrypted_auth_data(std::string_view bytes)
{
    return json::parse_document<EncryptedAuthData>(bytes, json::Input::Bytes);
}

Result<std::string> encrypted_auth_data_text(EncryptedAuthData const& data)
{
    // A none is skipped here and written as null; a present value must pass, even when the other
    // one is fine.
    for (auto const* value : { &data.yandex_id, &data.auth_token })
        if (*value && !base::is_valid_utf8(**value))
            return failure("text contains invalid UTF-8 characters");
    return json::to_compact(TRY(json::write_value(data)));
}

Result<EncryptedAuthData> unprotect_auth_data(std::string_view protected_text)
{
    auto const clear = TRY(unprotect_auth_data_bytes(protected_text));
    return TRY_WITH_PREFIX(
        "Не удалось прочитать зашифрованные данные авторизации: ", parse_encrypted_auth_data(clear));
}

Result<std::string> protect_auth_data(EncryptedAuthData const& data)
{
    auto const text
        = TRY_WITH_PREFIX("Не удалось подготовить данные авторизации: ", encrypted_auth_data_text(data));
    return protect_text(text);
}

} // namespace tervak::core
