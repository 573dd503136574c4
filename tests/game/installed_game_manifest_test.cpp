/*
 * Tests reading the installed manifest from disk with three outcomes kept apart: a manifest,
 * success with no value when the path is absent or a folder, and an error for a file that cannot
 * be decoded or parsed.
 */
#include "game/installed_game_manifest.h"

#include "support/fixture_files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

using namespace tervak::game;
namespace fs = std::filesystem;

namespace {

class InstalledManifestFile : public testing::Test {
protected:
    void write(std::string const& bytes) const
    {
        tervak::test::write_fixture_file(temporary.path(), "installed-game-manifest.json", bytes);
    }

    tervak::test::TemporaryFolder temporary;
    // Initialised from the temporary folder, so it must stay declared after it.
    fs::path path = temporary.path() / "installed-game-manifest.json";
};

TEST_F(InstalledManifestFile, absent_or_a_folder_means_no_installed_manifest)
{
    EXPECT_EQ(read_game_manifest_file(path).value(), std::nullopt);
    fs::create_directories(path);
    EXPECT_EQ(read_game_manifest_file(path).value(), std::nullopt);
}

TEST_F(InstalledManifestFile, reads_the_written_form_back)
{
    GameManifest manifest;
    manifest.game_version = "1.0";
    manifest.files.push_back({ "a", "u", 1, "ab", 5 });
    write(game_manifest_file_text(manifest));
    auto const read = read_game_manifest_file(path);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->value(), manifest);
}

TEST_F(InstalledManifestFile, reports_a_damaged_file_and_leaves_it_alone)
{
    write("");
    EXPECT_EQ(read_game_manifest_file(path).error(),
        "Некорректный локальный manifest: EOF while parsing a value at line 1 column 0");
    write("{\"gameVersion\":\"\xff\",\"files\":[]}");
    EXPECT_EQ(read_game_manifest_file(path).error(),
        "Не удалось прочитать локальный manifest: stream did not contain valid UTF-8");
    // The second write is 30 bytes long, the bad byte included; the same size afterwards shows
    // that the failed read neither removed nor truncated the file.
    EXPECT_EQ(fs::file_size(path), 30u);
}

} // namespace
