/*
 * Turns secrets into printable protected texts and back. Protecting runs clear bytes through the
 * platform's data protection, writes the block as hex digits and puts the version prefix in front;
 * unprotecting undoes these steps in reverse order, and the first step that fails ends the call
 * with its text. Both readers share one path and differ in the text for a missing prefix and in
 * whether the clear bytes must be valid UTF-8. No state is kept between calls.
 */
#include "core/secret_protection.h"

#include "base/utf8_validation.h"
#include "core/sha256_hex.h"
#include "platform/data_protection.h"

#include <cstddef>
#include <limits>
#include <optional>

namespace tervak::core {

namespace {

constexpr std::string_view protected_prefix = "dpapi-v1:";
constexpr char const* malformed_text = "Некорректные зашифрованные данные авторизации";

// Blocks travel through a 32-bit length on Windows; longer ones are refused
// here too, so that a state written on one system reads on the other.
bool exceeds_block_limit(std::size_t size)
{
    // The limit itself still passes: 4,294,967,295 bytes are accepted, one more is refused.
    return static_cast<std::uint64_t>(size) > std::numeric_limits<std::uint32_t>::max();
}

std::optional<std::uint8_t> hex_digit_value(char digit)
{
    if (digit >= '0' && digit <= '9')
        return static_cast<std::uint8_t>(digit - '0');
    if (digit >= 'a' && digit <= 'f')
        return static_cast<std::uint8_t>(digit - 'a' + 10);
    if (digit >= 'A' && digit <= 'F')
        return static_cast<std::uint8_t>(digit - 'A' + 10);
    return std::nullopt;
}

std::optional<std::uint8_t> decode_hex_pair(char high, char low)
{
    auto const high_value = hex_digit_value(high);
    auto const low_value = hex_digit_value(low);
    if (!high_value || !low_value)
        return std::nullopt;
    // The high digit fills the upper four bits: "4f" gives 4 << 4 = 64, and 64 | 15 = 79.
    return static_cast<std::uint8_t>((*high_value << 4) | *low_value);
}

std::span<std::uint8_t const> bytes_of(std::string_view text)
{
    return { reinterpret_cast<std::uint8_t const*>(text.data()), text.size() };
}

// The clear bytes behind "dpapi-v1:" + digits; `unsupported_text` answers a
// missing prefix.
Result<std::string> unprotect_after_prefix(std::string_view protected_text, char const* unsupported_text)
{
    if (!protected_text.starts_with(protected_prefix))
        return failure(unsupported_text);
    // A text that is the prefix alone decodes to an empty block, which is still handed to
    // dpapi_unprotect.
    auto const block = TRY(decode_hex(protected_text.substr(protected_prefix.size())));
    auto const clear = TRY(dpapi_unprotect(block));
    return std::string(clear.begin(), clear.end());
}

} // namespace

std::string hex_encode(std::span<std::uint8_t const> bytes) { return to_lower_hex(bytes); }

Result<std::vector<std::uint8_t>> decode_hex(std::string_view digits)
{
    if (digits.size() % 2 != 0)
        return failure(malformed_text);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(digits.size() / 2);
    // The even length checked above keeps index + 1 inside the text; an empty text skips the loop
    // and gives no bytes.
    for (std::size_t index = 0; index < digits.size(); index += 2) {
        auto const byte = decode_hex_pair(digits[index], digits[index + 1]);
        if (!byte)
            return failure(malformed_text);
        bytes.push_back(*byte);
    }
    return bytes;
}

Result<std::vector<std::uint8_t>> dpapi_protect(std::span<std::uint8_t const> clear)
{
    if (exceeds_block_limit(clear.size()))
        return failure("Слишком большой блок авторизации");
    return TRY_WITH_PREFIX("Не удалось зашифровать данные авторизации: ", platform::protect_data(clear));
}

Result<std::vector<std::uint8_t>> dpapi_unprotect(std::span<std::uint8_t const> block)
{
    if (exceeds_block_limit(block.size()))
        return failure("Слишком большой блок авторизации");
    return TRY_WITH_PREFIX("Не удалось расшифровать данные авторизации: ", platform::unprotect_data(block));
}

Result<std::string> protect_text(std::string_view text)
{
    auto const block = TRY(dpapi_protect(bytes_of(text)));
    return std::string(protected_prefix) + hex_encode(block);
}

Result<std::string> unprotect_text(std::string_view protected_text)
{
    auto clear
        = TRY(unprotect_after_prefix(protected_text, "Неподдерживаемый формат зашифрованного URL manifest"));
    // Checked here rather than in the shared helper, because unprotect_auth_data_bytes hands its
    // bytes on unchecked to the reader of the credentials.
    if (auto const fault = base::find_utf8_fault(clear))
        return failure(
            "Не удалось прочитать зашифрованный URL manifest: " + base::describe_utf8_fault(*fault));
    return clear;
}

Result<std::string> unprotect_auth_data_bytes(std::string_view protected_text)
{
    return unprotect_after_prefix(protected_text, "Неподдерживаемый формат зашифрованных данных авторизации");
}

} // namespace tervak::core
