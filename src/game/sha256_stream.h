#pragma once

#include "base/result.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>

// OpenSSL's EVP_MD_CTX, kept out of the header.
struct evp_md_ctx_st;

namespace tervak::game {

// A SHA-256 digest fed block by block, through OpenSSL's EVP interface (which
// takes the CPU's SHA extensions where there are some).
class Sha256Stream {
public:
    // Fails with OpenSSL's reason when the digest cannot be set up.
    static Result<Sha256Stream> create();

    void update(std::span<std::byte const> bytes);
    // The digest as 64 lowercase hexadecimal digits; the stream is spent.
    std::string finish_hex();

private:
    struct ContextDeleter {
        void operator()(evp_md_ctx_st* context) const;
    };
    explicit Sha256Stream(evp_md_ctx_st* context)
        : m_context(context)
    {
    }

    std::unique_ptr<evp_md_ctx_st, ContextDeleter> m_context;
};

} // namespace tervak::game
