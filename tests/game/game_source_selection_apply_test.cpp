/*
 * Applies game source selections to an in-memory state and checks what each one sets, clears or
 * leaves alone. The fixture turns debug QA mode on, and its select helper hands the shared state
 * to apply_game_source_selection; a refusal must return its exact text and leave the state equal
 * to a copy taken before. Local selections work on real folders below a temporary root, where a
 * small file plays the game executable.
 */
#include "game/game_source_selection.h"

#include "game/game_executable.h"

#include "support/fixture_files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

using namespace tervak::game;
using tervak::core::PersistedState;
namespace fs = std::filesystem;

namespace {

class SourceSelection : public testing::Test {
protected:
    void SetUp() override { state.debqa = true; }

    static void place_game(fs::path const& folder, std::string_view relative)
    {
        tervak::test::write_fixture_file(folder, relative, "exe");
    }

    tervak::Result<void> select(GameSource source, std::optional<std::string> custom = std::nullopt,
        std::optional<std::string> local = std::nullopt)
    {
        return apply_game_source_selection(
            state, GameSourceSelection { source, std::move(custom), std::move(local) });
    }

    tervak::test::TemporaryFolder temporary;
    // Takes its value from temporary, so it must stay declared after it: members are initialised
    // in declaration order.
    fs::path root = temporary.path();
    PersistedState state;
};

TEST_F(SourceSelection, is_refused_for_every_source_outside_debug_qa_mode)
{
    for (auto const debqa : { std::optional<bool>(), std::optional<bool>(false) }) {
        state.debqa = debqa;
        // Copied after the flag is set, so that change does not count as a difference.
        auto const before = state;
        for (auto const source :
            { GameSource::Release, GameSource::Test1, GameSource::Custom, GameSource::Local }) {
            // The address is valid, so Custom can fail only for the mode. The folder exists but
            // holds no game, so Local also shows that the mode is checked before the folder.
            auto const result = select(source, "https://x/m.json", root.string());
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), "Выбор источника игры доступен только при debqa: true");
            EXPECT_EQ(state, before);
        }
    }
}

TEST_F(SourceSelection, stores_a_custom_address_normalised_and_refuses_a_bad_one_unchanged)
{
    state.local_game_dir = "/old";
    ASSERT_TRUE(select(GameSource::Custom, "  https://CDN.Example.org/m.json ").has_value());
    EXPECT_EQ(state.custom_manifest_url, "https://cdn.example.org/m.json");
    EXPECT_EQ(state.local_game_dir, std::nullopt);
    EXPECT_EQ(state.game_source, GameSource::Custom);

    // Holds the good address stored above, so a refused one must neither overwrite it nor change
    // the source.
    auto const before = state;
    // No value and a text without a scheme are not full addresses and get the first message; http,
    // a user name or a password alone gets the second. Every pair spells out the optional type
    // because a braced list in a range-for needs elements of one type.
    for (auto const& [url, text] :
        { std::pair { std::optional<std::string>(), "Введите корректный полный HTTPS URL manifest" },
            std::pair { std::optional<std::string>("example.org/m.json"),
                "Введите корректный полный HTTPS URL manifest" },
            std::pair { std::optional<std::string>("http://x/m.json"),
                "Custom manifest должен быть HTTPS URL без учётных данных" },
            std::pair { std::optional<std::string>("https://user@x/m.json"),
                "Custom manifest должен быть HTTPS URL без учётных данных" },
            std::pair { std::optional<std::string>("https://:secret@x/m.json"),
                "Custom manifest должен быть HTTPS URL без учётных данных" } }) {
        auto const result = select(GameSource::Custom, url);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), text);
        EXPECT_EQ(state, before);
    }
}

TEST_F(SourceSelection, records_a_local_folder_with_the_name_found_there)
{
    place_game(root / "game", "Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe");
    state.custom_manifest_url = "https://x/m.json";
    // The chosen folder is the first Tervak below game, and the executable is recorded relative to
    // it: Tervak/Tervak/Binaries/Win64 under game becomes Tervak/Binaries/Win64 here.
    auto const folder = (root / "game" / "Tervak").string();
    ASSERT_TRUE(select(GameSource::Local, std::nullopt, "  " + folder + " ").has_value());
    EXPECT_EQ(state.game_source, GameSource::Local);
    EXPECT_EQ(state.local_game_dir, folder);
    EXPECT_EQ(state.current_path, folder);
    EXPECT_EQ(state.executable, "Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe");
    EXPECT_EQ(state.installed_version, "local");
    EXPECT_EQ(state.custom_manifest_url, std::nullopt);
}

TEST_F(SourceSelection, refuses_a_local_folder_that_is_blank_missing_or_without_the_game)
{
    // A folder without a game and a plain file: both paths exist, yet they must fail with
    // different texts.
    fs::create_directories(root / "empty");
    tervak::test::write_fixture_file(root, "file", "x");
    auto const before = state;
    for (auto const& [folder, text] : { std::pair { std::optional<std::string>(), "Выберите папку с игрой" },
             std::pair { std::optional<std::string>(" \t"), "Выберите папку с игрой" },
             std::pair { std::optional<std::string>((root / "missing").string()),
                 "Выберите существующую папку с игрой" },
             std::pair { std::optional<std::string>((root / "file").string()),
                 "Выберите существующую папку с игрой" },
             std::pair { std::optional<std::string>((root / "empty").string()),
                 "В выбранной папке не найден исполняемый файл игры Tervak" } }) {
        auto const result = select(GameSource::Local, std::nullopt, folder);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), text);
        EXPECT_EQ(state, before);
    }
}

TEST_F(SourceSelection, leaving_local_forgets_the_folder_and_test_channels_drop_the_custom_address)
{
    place_game(root, "Tervak/Tervak/Binaries/Win64/Tervak.exe");
    ASSERT_TRUE(select(GameSource::Local, std::nullopt, root.string()).has_value());
    EXPECT_EQ(state.executable, "Tervak/Tervak/Binaries/Win64/Tervak.exe");
    // Set between the two selections to show that leaving Local keeps install_dir and
    // installed_game_source, while the version, both local paths and the executable are reset.
    state.install_dir = "/games";
    state.installed_game_source = GameSource::Release;
    ASSERT_TRUE(select(GameSource::Release).has_value());
    EXPECT_EQ(state.installed_version, std::nullopt);
    EXPECT_EQ(state.current_path, std::nullopt);
    EXPECT_EQ(state.local_game_dir, std::nullopt);
    EXPECT_EQ(state.executable, shipping_executable_path());
    EXPECT_EQ(state.install_dir, "/games");
    EXPECT_EQ(state.installed_game_source, GameSource::Release);

    // Local is not the source being left here, so this version must survive both changes, Release
    // to Custom and Custom to Test1.
    state.installed_version = "1.0";
    ASSERT_TRUE(select(GameSource::Custom, "https://x/m.json").has_value());
    ASSERT_TRUE(select(GameSource::Test1).has_value());
    EXPECT_EQ(state.custom_manifest_url, std::nullopt);
    EXPECT_EQ(state.installed_version, "1.0");
    EXPECT_EQ(state.game_source, GameSource::Test1);
}

} // namespace
