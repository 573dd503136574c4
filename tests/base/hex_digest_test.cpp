/*
 * Checks that a digest text passes only by its exact length and its alphabet, in either case.
 */
#include "base/hex_digest.h"

#include <gtest/gtest.h>

#include <string>

using namespace tervak;

TEST(HexDigest, only_sixty_four_hexadecimal_digits_pass_as_a_digest)
{
    std::string const digest(64, 'a');
    EXPECT_TRUE(base::is_sha256_hex(digest));
    EXPECT_TRUE(base::is_sha256_hex("0123456789ABCDEFabcdef" + std::string(42, '0')));
    // The single bad characters sit right beside the accepted ranges: '/', '@' and '`' before
    // them, 'g' and 'G' after.
    for (auto const& bad : { std::string(63, 'a'), std::string(65, 'a'), std::string(),
             "../../evil" + std::string(54, 'a'), std::string(63, 'a') + "g", std::string(63, 'a') + "/",
             std::string(63, 'a') + "G", std::string(63, 'a') + "@", std::string(63, 'a') + "`" })
        EXPECT_FALSE(base::is_sha256_hex(bad)) << bad;
}
