/*
 * Turns hexadecimal settings into bytes and deciphers the header value on demand.
 * tracker_authorization_from_hex reduces anything malformed to an empty value, and
 * decipher_tracker_authorization answers none for that, else runs aes_256_ctr and filters the
 * clear text. Each cipher run has a context of its own, so calls share no state beyond OpenSSL's
 * error queue.
 */
#include "account/tracker_authorization.h"

#include "base/utf8_validation.h"
#include "core/text_trim.h"
#include "net/percent_encoding.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <limits>
#include <memory>

namespace tervak::account {

namespace {

constexpr std::size_t key_size = 32;
constexpr std::size_t counter_size = 16;

std::optional<std::string> bytes_from_hex(std::string_view hex)
{
    // An odd length would leave the last digit without a partner, and the loop reads hex[i + 1]
    // relying on this test. Empty input passes and gives an empty string, not nullopt.
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        auto const high = net::hex_digit_value(hex[i]);
        auto const low = net::hex_digit_value(hex[i + 1]);
        if (!high || !low)
            return std::nullopt;
        // "3f" gives 3 << 4 | 15, which is 63.
        bytes.push_back(static_cast<char>(*high << 4 | *low));
    }
    return bytes;
}

std::string openssl_reason()
{
    // Takes the oldest error off the calling thread's queue; zero means that the queue was empty.
    auto const code = ERR_get_error();
    if (code == 0)
        return "OpenSSL failed";
    char text[256] {};
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// Lets unique_ptr free the context on every early return of aes_256_ctr.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

unsigned char const* unsigned_bytes(std::string_view bytes)
{
    return reinterpret_cast<unsigned char const*>(bytes.data());
}

} // namespace

TrackerAuthorization tracker_authorization_from_hex(
    std::string_view key_hex, std::string_view counter_hex, std::string_view enciphered_hex)
{
    auto key = bytes_from_hex(key_hex);
    auto counter = bytes_from_hex(counter_hex);
    auto enciphered = bytes_from_hex(enciphered_hex);
    // An empty enciphered text passes this test; decipher_tracker_authorization is where it
    // becomes none.
    if (!key || key->size() != key_size || !counter || counter->size() != counter_size || !enciphered)
        return {};
    return { std::move(*key), std::move(*counter), std::move(*enciphered) };
}

TrackerAuthorization built_in_tracker_authorization()
{
    return tracker_authorization_from_hex(
        TERVAK_TRACKER_AUTH_KEY, TERVAK_TRACKER_AUTH_COUNTER, TERVAK_TRACKER_AUTH_VALUE);
}

Result<std::string> aes_256_ctr(std::string_view key, std::string_view counter, std::string_view bytes)
{
    // EVP takes key and counter as bare pointers without lengths, so shorter input would be read
    // past its end.
    if (key.size() != key_size || counter.size() != counter_size)
        return failure("AES-256-CTR needs a 32-byte key and a 16-byte counter block");
    // EVP counts in int; a value this long would be a fault of the build anyway.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return failure("value too long for AES-256-CTR");
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> const context(EVP_CIPHER_CTX_new());
    if (!context
        || EVP_EncryptInit_ex(
               context.get(), EVP_aes_256_ctr(), nullptr, unsigned_bytes(key), unsigned_bytes(counter))
            != 1)
        return failure(openssl_reason());
    // Counter mode adds no padding, so a buffer as long as the input is enough.
    std::string output(bytes.size(), '\0');
    int written = 0;
    if (EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(output.data()), &written,
            unsigned_bytes(bytes), static_cast<int>(bytes.size()))
        != 1)
        return failure(openssl_reason());
    int final_written = 0;
    if (EVP_EncryptFinal_ex(
            context.get(), reinterpret_cast<unsigned char*>(output.data()) + written, &final_written)
        != 1)
        return failure(openssl_reason());
    // Sets the length to what the two calls reported.
    output.resize(static_cast<std::size_t>(written + final_written));
    return output;
}

std::optional<std::string> decipher_tracker_authorization(TrackerAuthorization const& authorization)
{
    if (authorization.enciphered.empty())
        return std::nullopt;
    auto clear = aes_256_ctr(authorization.key, authorization.counter, authorization.enciphered);
    // A wrong key does not make counter mode fail, it just yields other bytes, so the result is
    // tested as text before use.
    if (!clear || !base::is_valid_utf8(*clear))
        return std::nullopt;
    // The value goes into a header line: surrounding white space (a final line
    // break of the file it came from) is dropped, and a line break inside
    // would split the request, so such a value counts as none.
    auto const value = core::trim_whitespace(*clear);
    if (value.empty() || value.find_first_of("\r\n") != std::string_view::npos)
        return std::nullopt;
    // The value is a view into the deciphered string, which ends with this function, so it is
    // copied out.
    return std::string(value);
}

} // namespace tervak::account
