/*
 * Hashes data that arrives in pieces: create, then update for each block in order, then finish_hex
 * once. The unique_ptr owns the context, so moving a stream hands it over and leaves the source
 * without one.
 */
#include "game/sha256_stream.h"

#include "core/sha256_hex.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <array>

namespace tervak::game {

namespace {

std::string openssl_reason()
{
    std::array<char, 256> text {};
    // Takes the oldest error off the thread's queue; the text is cut to fit and stays
    // NUL-terminated.
    ERR_error_string_n(ERR_get_error(), text.data(), text.size());
    return text.data();
}

} // namespace

void Sha256Stream::ContextDeleter::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Result<Sha256Stream> Sha256Stream::create()
{
    Sha256Stream stream(EVP_MD_CTX_new());
    if (!stream.m_context || EVP_DigestInit_ex(stream.m_context.get(), EVP_sha256(), nullptr) != 1)
        return failure("SHA-256 unavailable: " + openssl_reason());
    return stream;
}

void Sha256Stream::update(std::span<std::byte const> bytes)
{
    EVP_DigestUpdate(m_context.get(), bytes.data(), bytes.size());
}

std::string Sha256Stream::finish_hex()
{
    core::Sha256Digest digest {};
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context.get(), digest.data(), &length);
    return core::to_lower_hex(digest);
}

} // namespace tervak::game
