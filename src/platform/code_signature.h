#pragma once

#include "base/result.h"

#include <filesystem>

namespace tervak::platform {

// Whether a downloaded installer is Microsoft's own: its Authenticode
// signature must be valid and must chain to Microsoft. The system's check is
// the default; tests bring their own.
class SignatureVerifier {
public:
    virtual ~SignatureVerifier() = default;

    // Nothing when the file is validly signed by Microsoft; otherwise fails
    // with the reason it is not (unsigned, damaged, another signer, or no way
    // to check on this system).
    virtual Result<void> verify_microsoft_signature(std::filesystem::path const& file) const = 0;
};

// The system's check. Where no Microsoft root of trust is at hand it verifies
// nothing and refuses every file, so an unchecked download is never run.
SignatureVerifier const& system_signature_verifier();

} // namespace tervak::platform
