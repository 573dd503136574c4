/*
 * Protects texts and reads them back, then gives the readers texts they must refuse. A protected
 * text is the prefix "dpapi-v1:" followed by hex digits, and it reads back only under the launcher
 * home it was made in, so a temporary home has to live as long as the calls that use it. The two
 * readers differ in their text for a wrong prefix, and only unprotect_text insists on UTF-8.
 */
#include "core/secret_protection.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

using namespace tervak;

namespace {

constexpr char const* malformed = "Некорректные зашифрованные данные авторизации";
constexpr char const* unsupported_url = "Неподдерживаемый формат зашифрованного URL manifest";
constexpr char const* unsupported_auth = "Неподдерживаемый формат зашифрованных данных авторизации";
constexpr char const* bad_block = "Не удалось расшифровать данные авторизации: Bad message (os error 74)";

class SecretProtection : public testing::Test {
protected:
    // Made anew for each test and kept until its body ends, so a text protected in the body can
    // still be read back there.
    test::TemporaryLauncherHome home;
};

} // namespace

TEST_F(SecretProtection, texts_round_trip_byte_for_byte_in_the_lowercase_hex_form)
{
    // The last text is given its length, 3 + 1 + 6 = 10 bytes; without it the string would end at
    // the nul and hold just "nul".
    for (std::string const& text :
        { std::string("https://cdn.example/manifest.json"), std::string("  spaced out  "), std::string(""),
            std::string("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xf0\x9f\x8e\xae"),
            std::string("nul\0inside", 10) }) {
        auto const protected_text = core::protect_text(text);
        ASSERT_TRUE(protected_text) << protected_text.error();
        ASSERT_TRUE(protected_text->starts_with("dpapi-v1:"));
        // 9 is the length of "dpapi-v1:".
        auto const digits = protected_text->substr(9);
        EXPECT_TRUE(
            std::ranges::all_of(digits, [](char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); }));
        // Two digits for each byte after a prefix of 9 characters make an odd total: a block of 40
        // bytes gives 9 + 80 = 89.
        EXPECT_EQ(protected_text->size() % 2, 1u);
        EXPECT_EQ(core::unprotect_text(*protected_text), text);
        EXPECT_EQ(core::unprotect_auth_data_bytes(*protected_text), text);
    }
}

TEST_F(SecretProtection, two_protections_of_one_text_differ_and_uppercase_digits_read_back)
{
    auto const first = *core::protect_text("token");
    auto const second = *core::protect_text("token");
    // Equal texts cannot be recognised by comparing their protected forms; they have to be
    // unprotected first.
    EXPECT_NE(first, second);
    EXPECT_EQ(core::unprotect_text(second), "token");

    std::string upper = first;
    // The prefix is left alone because it is read in lowercase only, as the prefix_in_capitals row
    // below shows.
    std::transform(upper.begin() + 9, upper.end(), upper.begin() + 9, [](char c) { return std::toupper(c); });
    // Had the digits held no letter, the capitals would change nothing and the next check would
    // prove nothing.
    ASSERT_NE(upper, first);
    EXPECT_EQ(core::unprotect_text(upper), "token");
}

struct MalformedCase {
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    char const* name;
    std::string protected_text;
    char const* url_failure;
    char const* auth_failure;
};

// GoogleTest finds this through the namespace of MalformedCase, so the two must stay in the same
// one.
void PrintTo(MalformedCase const& c, std::ostream* out) { *out << c.name; }

class MalformedProtectedText : public testing::TestWithParam<MalformedCase> {
protected:
    test::TemporaryLauncherHome home;
};

TEST_P(MalformedProtectedText, is_refused_with_the_text_of_its_kind)
{
    auto const& c = GetParam();
    EXPECT_EQ(core::unprotect_text(c.protected_text).error(), c.url_failure);
    EXPECT_EQ(core::unprotect_auth_data_bytes(c.protected_text).error(), c.auth_failure);
}

// The rows follow the order of the checks: prefix, then digits, then the block itself. "+1" would
// pass a reader that parses each pair as a signed number, and the multi-byte row has four bytes,
// so its even length cannot be what refuses it. No digits at all is valid hex for zero bytes and
// fails only as a block.
INSTANTIATE_TEST_SUITE_P(Table, MalformedProtectedText,
    testing::Values(MalformedCase { "empty", "", unsupported_url, unsupported_auth },
        MalformedCase { "prefix_cut_short", "dpapi-v1", unsupported_url, unsupported_auth },
        MalformedCase { "prefix_in_capitals", "DPAPI-V1:00112233", unsupported_url, unsupported_auth },
        MalformedCase { "another_version", "dpapi-v2:00112233", unsupported_url, unsupported_auth },
        MalformedCase { "odd_number_of_digits", "dpapi-v1:001", malformed, malformed },
        MalformedCase { "letter_beyond_f", "dpapi-v1:0g", malformed, malformed },
        MalformedCase { "space_among_digits", "dpapi-v1:00 1", malformed, malformed },
        MalformedCase { "sign_among_digits", "dpapi-v1:+1", malformed, malformed },
        MalformedCase { "multi_byte_character", "dpapi-v1:\xd0\xb6\xd0\xb6", malformed, malformed },
        MalformedCase { "no_digits_is_an_empty_block", "dpapi-v1:", bad_block, bad_block },
        MalformedCase { "a_block_never_protected",
            "dpapi-v1:00112233445566778899aabbccddeeff00112233445566778899", bad_block, bad_block }),
    [](auto const& test_case) { return std::string(test_case.param.name); });

TEST(SecretProtectionAcrossUsers, a_text_protected_under_another_home_does_not_read_back)
{
    // Declared outside the inner block so that the text outlives the first home, which is gone
    // before the second is made.
    std::string protected_text;
    {
        test::TemporaryLauncherHome first_user;
        protected_text = *core::protect_text("https://cdn.example/manifest.json");
    }
    test::TemporaryLauncherHome second_user;
    EXPECT_EQ(core::unprotect_text(protected_text).error(), bad_block);
    EXPECT_EQ(core::unprotect_auth_data_bytes(protected_text).error(), bad_block);
}

TEST_F(SecretProtection, a_manifest_address_that_is_not_utf8_names_the_fault)
{
    // The literal is split because a hex escape takes in all hex digits that follow, and "c" and
    // "d" are such digits. The bad byte comes after "ab", hence index 2.
    EXPECT_EQ(core::unprotect_text(*core::protect_text("ab\xff"
                                                       "cd"))
                  .error(),
        "Не удалось прочитать зашифрованный URL manifest: invalid utf-8 sequence of 1 bytes from index 2");
    // E2 82 opens a three-byte character that the text ends before completing, so the fault is
    // named incomplete and placed at index 3, where the character starts.
    EXPECT_EQ(core::unprotect_text(*core::protect_text("abc\xe2\x82")).error(),
        "Не удалось прочитать зашифрованный URL manifest: incomplete utf-8 byte sequence from index 3");
    // Credentials are checked by their JSON reader, not here.
    EXPECT_EQ(core::unprotect_auth_data_bytes(*core::protect_text("ab\xff")), "ab\xff");
}

TEST_F(SecretProtection, a_key_store_that_cannot_be_made_fails_both_ways_with_the_system_text)
{
    home.environment().unset("XDG_DATA_HOME");
    home.environment().unset("HOME");
    EXPECT_EQ(core::protect_text("x").error(),
        "Не удалось зашифровать данные авторизации: No such file or directory (os error 2)");
    // Eighty digits decode to 40 bytes, so the text passes the prefix and digit checks and the
    // failure comes from the key store.
    EXPECT_EQ(core::unprotect_text("dpapi-v1:" + std::string(80, '0')).error(),
        "Не удалось расшифровать данные авторизации: No such file or directory (os error 2)");
}

TEST(HexDigits, encode_lowercase_and_decode_either_case)
{
    // 0x00 and 0x0f need their leading zero: written as "0" and "f" they would shift the digits
    // after them.
    std::vector<std::uint8_t> const bytes { 0x00, 0x0f, 0xa5, 0xff };
    EXPECT_EQ(core::hex_encode(bytes), "000fa5ff");
    EXPECT_EQ(core::decode_hex("000FA5ff"), bytes);
    EXPECT_EQ(core::decode_hex(""), std::vector<std::uint8_t> {});
    EXPECT_EQ(core::decode_hex("0").error(), malformed);
}
