/*
 * Checks the form of hexadecimal SHA-256 digests and compares them; the comparison does not check
 * the form, so two empty texts are equal.
 */
#include "tervak-patch-format/sha256_hex_check.h"

#include "base/ascii_case.h"
#include "base/hex_digest.h"

namespace tervak::patch_format {

PatchFormatResult<void> check_sha256_hex(std::string_view digest)
{
    if (!base::is_sha256_hex(digest))
        return invalid_format("SHA-256 must contain 64 hexadecimal characters");
    return {};
}

bool sha256_hex_equal(std::string_view a, std::string_view b)
{
    return base::equal_ignoring_ascii_case(a, b);
}

} // namespace tervak::patch_format
