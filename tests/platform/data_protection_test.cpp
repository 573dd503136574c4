/*
 * Checks that platform::protect_data and platform::unprotect_data give back the same bytes within
 * one home, and that they answer with an error text for damaged blocks, blocks of another home and
 * key files they do not accept. Each test builds its TemporaryLauncherHome before the first call,
 * because the key file lies under that home's data folder.
 */
#include "platform/data_protection.h"
#include "support/file_mode.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace tervak;
using test::mode_of;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return { text.begin(), text.end() }; }

} // namespace

TEST(DataProtection, the_key_is_made_on_first_use_as_a_0600_file_in_a_0700_folder)
{
    test::TemporaryLauncherHome home;
    auto const folder = home.data_home() / "tervak" / "keys";
    EXPECT_FALSE(fs::exists(folder));

    auto const block = platform::protect_data(bytes("secret"));
    ASSERT_TRUE(block) << block.error();
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder / "data-protection.key"), 0600u);
    EXPECT_EQ(fs::file_size(folder / "data-protection.key"), 32u);
    // Only the key itself is left in the folder, no half-made one.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_EQ(platform::unprotect_data(*block), bytes("secret"));
}

TEST(DataProtection, each_protection_differs_and_a_damaged_block_is_refused)
{
    test::TemporaryLauncherHome home;
    auto const first = platform::protect_data(bytes("same"));
    auto const second = platform::protect_data(bytes("same"));
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(platform::unprotect_data(*second), bytes("same"));

    auto damaged = *first;
    // Flipping one bit changes the byte whatever it held, so the block is sure to differ from the
    // one that was made.
    damaged[damaged.size() / 2] ^= 0x01;
    EXPECT_EQ(platform::unprotect_data(damaged).error(), "Bad message (os error 74)");
    EXPECT_EQ(platform::unprotect_data({}).error(), "Bad message (os error 74)");
}

TEST(DataProtection, a_block_of_another_home_does_not_open)
{
    // Declared outside the inner scope, so the block outlives the first home, which is gone before
    // the second is set up.
    std::vector<std::uint8_t> block;
    {
        test::TemporaryLauncherHome first_user;
        block = *platform::protect_data(bytes("token"));
    }
    test::TemporaryLauncherHome second_user;
    EXPECT_EQ(platform::unprotect_data(block).error(), "Bad message (os error 74)");
}

TEST(DataProtection, a_key_file_that_is_a_link_or_of_the_wrong_size_is_refused)
{
    test::TemporaryLauncherHome home;
    auto const folder = home.data_home() / "tervak" / "keys";
    fs::create_directories(folder);
    // The planted file has 32 bytes, the size of a real key, so the refusal comes from the link
    // and not from the length.
    std::ofstream(home.root() / "planted", std::ios::binary) << std::string(32, 'k');
    fs::create_symlink(home.root() / "planted", folder / "data-protection.key");
    EXPECT_EQ(platform::protect_data(bytes("x")).error(), "Too many levels of symbolic links (os error 40)");

    // The link has to go first: the stream below would follow it and write into the planted file.
    fs::remove(folder / "data-protection.key");
    std::ofstream(folder / "data-protection.key", std::ios::binary) << "short";
    EXPECT_EQ(platform::protect_data(bytes("x")).error(), "Bad message (os error 74)");
}
