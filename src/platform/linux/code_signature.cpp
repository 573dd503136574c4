#include "platform/code_signature.h"

namespace tervak::platform {

namespace {

// Authenticode chains to Microsoft's roots, which this system does not carry,
// and no library here checks Authenticode; answering "not verified" keeps an
// unchecked installer from ever running.
class UnavailableSignatureVerifier final : public SignatureVerifier {
public:
    Result<void> verify_microsoft_signature(std::filesystem::path const&) const override
    {
        return failure("Authenticode signatures cannot be verified on this system");
    }
};

} // namespace

SignatureVerifier const& system_signature_verifier()
{
    static UnavailableSignatureVerifier const instance;
    return instance;
}

} // namespace tervak::platform
