/*
 * Covers where the launcher's data lives, how older data beside the executable is moved there, and
 * how the legacy application folders are removed. Paths come from the installed executable
 * locator, which some tests swap for one with a fixed answer. The migration tests put files beside
 * the executable, in the data folder or in both, run migrate_launcher_data and see which copy lies
 * where. Moves stop at the first failure and can be resumed by running the migration again.
 */
#include "core/data_folder.h"
#include "support/fault_injecting_file_system.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <utility>
#include <vector>

using namespace tervak;
namespace fs = std::filesystem;

namespace {

// The file that stands for each legacy name: the record itself, or one the
// launcher keeps in that folder.
fs::path file_of(std::string const& name)
{
    // downloads and webview are folders, so a recognisable file inside has to stand for them; the
    // other names are files themselves.
    if (name == "downloads")
        return "downloads/tervak-launcher-setup-2.8.0.exe";
    if (name == "webview")
        return "webview/EBWebView/Local State";
    return name;
}

// What the launcher recognises as its own under each name, saying where it was placed.
std::string own_content(std::string const& name, std::string const& where)
{
    // The state file is recognised by a known key with a value of the right kind, so the marker
    // text goes into installDir: for state.json placed as old the file holds
    // {"installDir":"state.json old"}.
    if (name == "state.json")
        return R"({"installDir":")" + name + " " + where + R"("})";
    if (name == "launcher-config.json")
        return R"({"manifestUrl":")" + name + " " + where + R"("})";
    return name + " " + where;
}

void place(fs::path const& folder, std::set<std::string> const& names, std::string const& where)
{
    for (auto const& name : names)
        test::write_fixture_file(folder, file_of(name).string(), own_content(name, where));
}

std::string content_of(fs::path const& folder, std::string const& name)
{
    auto const path = folder / file_of(name);
    // An empty string means the file is absent, which the migration tests compare against.
    return fs::exists(path) ? test::read_whole_file(path) : std::string();
}

} // namespace

TEST(DataFolder, paths_are_derived_from_the_executable_folder_at_every_call)
{
    test::TemporaryLauncherHome home;
    EXPECT_EQ(core::launcher_exe_dir(), home.exe_dir());
    EXPECT_EQ(core::launcher_data_dir(), home.data_dir());
    EXPECT_EQ(core::state_file_path(), home.data_dir() / "state.json");
    EXPECT_EQ(core::installed_manifest_path(), home.data_dir() / "installed-game-manifest.json");
    EXPECT_EQ(core::update_transaction_path(), home.data_dir() / "game-update-transaction.json");
    EXPECT_FALSE(fs::exists(home.data_dir())) << "path operations create nothing";

    // A launcher directly in the root is valid: its folder is / and the data folder /launcher. The
    // scoped locator is declared last and so is destroyed before the one it was given.
    test::FixedExecutableLocator const at_root(fs::path("/Tervak.exe"));
    test::ScopedExecutableLocator const moved(at_root);
    EXPECT_EQ(core::launcher_exe_dir(), fs::path("/"));
    EXPECT_EQ(core::launcher_data_dir(), fs::path("/launcher"));
}

TEST(DataFolder, failures_to_find_the_executable_reach_every_path_operation_unchanged)
{
    struct Case {
        Result<fs::path> executable;
        char const* text;
    };
    // The locator's own failure keeps its text behind a prefix. The other two paths were found but
    // name no file in a folder, unlike /Tervak.exe above, and share one text.
    for (auto const& c : { Case { failure("No such file or directory (os error 2)"),
                               "Unable to determine launcher path: No such file or directory (os error 2)" },
             Case { fs::path("/"), "Unable to determine launcher folder" },
             Case { fs::path(""), "Unable to determine launcher folder" } }) {
        test::FixedExecutableLocator const locator(c.executable);
        test::ScopedExecutableLocator const installed(locator);
        EXPECT_EQ(core::launcher_exe_dir().error(), c.text);
        EXPECT_EQ(core::launcher_data_dir().error(), c.text);
        EXPECT_EQ(core::state_file_path().error(), c.text);
        EXPECT_EQ(core::installed_manifest_path().error(), c.text);
        EXPECT_EQ(core::update_transaction_path().error(), c.text);
        EXPECT_EQ(core::migrate_launcher_data().error(), c.text);
    }
}

struct MigrationCase {
    char const* name;
    std::set<std::string> beside_executable;
    std::set<std::string> in_data_folder;
};

void PrintTo(MigrationCase const& c, std::ostream* out) { *out << c.name; }

class Migration : public testing::TestWithParam<MigrationCase> { };

TEST_P(Migration, moves_each_old_name_unless_the_data_folder_already_has_it)
{
    auto const& c = GetParam();
    test::TemporaryLauncherHome home;
    place(home.exe_dir(), c.beside_executable, "old");
    place(home.data_dir(), c.in_data_folder, "new");

    // The second run finds whatever was moved already in the data folder and must succeed without
    // changing the outcome.
    for (int start = 0; start < 2; ++start) {
        auto const migrated = core::migrate_launcher_data();
        ASSERT_TRUE(migrated) << migrated.error();
    }

    // With nothing placed in either folder the migration must not create an empty data folder.
    EXPECT_EQ(fs::exists(home.data_dir()), !c.beside_executable.empty() || !c.in_data_folder.empty());
    for (std::string const name : { "state.json", "downloads", "webview", "launcher-config.json" }) {
        bool const old_here = c.beside_executable.contains(name);
        // The data folder's copy wins. In the row state_in_both_places, state.json stays new there
        // and old beside the executable, while downloads, present only beside it, moves.
        if (c.in_data_folder.contains(name)) {
            EXPECT_EQ(content_of(home.data_dir(), name), own_content(name, "new"));
            EXPECT_EQ(content_of(home.exe_dir(), name), old_here ? own_content(name, "old") : "")
                << "left alone: " << name;
        } else {
            EXPECT_EQ(content_of(home.data_dir(), name), old_here ? own_content(name, "old") : "") << name;
            // Looks at the name itself, not the file inside, so an empty downloads or webview
            // folder left behind would fail.
            EXPECT_FALSE(fs::exists(home.exe_dir() / name)) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Migration,
    testing::Values(MigrationCase { "nothing_beside_the_executable", {}, {} },
        MigrationCase { "only_webview", { "webview" }, {} },
        MigrationCase { "all_four", { "state.json", "downloads", "webview", "launcher-config.json" }, {} },
        MigrationCase { "state_in_both_places", { "state.json", "downloads" }, { "state.json" } },
        MigrationCase { "data_folder_already_complete", {}, { "state.json", "webview" } }),
    [](auto const& test_case) { return std::string(test_case.param.name); });

// A downloaded launcher often lies among the player's own files: a name
// beside it moves only when what it holds is recognisably the launcher's.
struct RecognitionCase {
    char const* what;
    char const* name;
    std::vector<std::pair<char const*, char const*>> files; // below the executable folder
    // Applies to the files as a group: the name moves whole or not at all.
    bool moves;
};

TEST(Migration, moves_a_name_only_when_it_is_recognisably_the_launchers)
{
    // A state file counts when a known key holds the right kind of value, so {} and a text for
    // setupCompleted both stay. For downloads one matching file is not enough: a single foreign
    // file such as holiday.zip keeps the whole folder where it is, the launcher's installer
    // included.
    RecognitionCase const cases[] = {
        { "the launcher's state", "state.json",
            { { "state.json", R"({"setupCompleted":false,"pendingAnalyticsGoals":[]})" } }, true },
        { "an empty object", "state.json", { { "state.json", "{}" } }, false },
        { "another program's settings", "state.json", { { "state.json", R"({"theme":"dark","width":800})" } },
            false },
        { "a known key of the wrong kind", "state.json", { { "state.json", R"({"setupCompleted":"yes"})" } },
            false },
        { "the array form", "state.json", { { "state.json", "[null,null,null,null]" } }, false },
        { "not JSON", "state.json", { { "state.json", "saved game 1" } }, false },
        { "the launcher's configuration", "launcher-config.json",
            { { "launcher-config.json", R"({"manifestUrl":"https://cdn.example/manifest.json"})" } }, true },
        { "another program's configuration", "launcher-config.json",
            { { "launcher-config.json", R"({"editor":"vim"})" } }, false },
        { "the launcher's downloads", "downloads",
            { { "downloads/tervak-launcher-setup-2.8.60.exe", "MZ" },
                { "downloads/.tervak-launcher-setup-2.8.60.exe.3.part", "MZ" },
                { "downloads/dxwebsetup.exe", "MZ" }, { "downloads/dxwebsetup.exe.partial", "MZ" } },
            true },
        { "the player's downloads", "downloads", { { "downloads/holiday.zip", "PK" } }, false },
        { "the launcher's download beside the player's", "downloads",
            { { "downloads/tervak-launcher-setup-2.8.60.exe", "MZ" }, { "downloads/holiday.zip", "PK" } },
            false },
        { "a web view's data", "webview", { { "webview/EBWebView/Default/Cookies", "SQLite" } }, true },
        { "the player's web page", "webview", { { "webview/index.html", "<html>" } }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        test::TemporaryLauncherHome home;
        for (auto const& [relative, content] : c.files)
            test::write_fixture_file(home.exe_dir(), relative, content);
        // Leaving a name alone is a success, not an error.
        ASSERT_TRUE(core::migrate_launcher_data());
        for (auto const& [relative, content] : c.files) {
            auto const moved = home.data_dir() / relative;
            auto const kept = home.exe_dir() / relative;
            EXPECT_EQ(fs::exists(moved), c.moves) << relative;
            EXPECT_EQ(test::read_whole_file(c.moves ? moved : kept), content) << relative;
        }
        EXPECT_EQ(fs::exists(home.data_dir()), c.moves) << "the data folder is made only for a move";
    }
}

TEST(Migration, a_failed_move_keeps_what_was_moved_and_tries_nothing_after_it)
{
    test::TemporaryLauncherHome home;
    place(home.exe_dir(), { "state.json", "downloads", "webview", "launcher-config.json" }, "old");
    platform::FaultInjectingFileSystem files;
    files.fail_nth(2, EACCES, platform::FileOperation::rename); // the second move is "downloads"

    EXPECT_EQ(core::migrate_launcher_data(files).error(),
        "Unable to move launcher data: Permission denied (os error 13)");
    // The first move is not rolled back after the second fails.
    EXPECT_EQ(content_of(home.data_dir(), "state.json"), own_content("state.json", "old"));
    for (std::string const name : { "downloads", "webview", "launcher-config.json" }) {
        EXPECT_EQ(content_of(home.exe_dir(), name), own_content(name, "old"));
        EXPECT_FALSE(fs::exists(home.data_dir() / name));
    }
    int renames = 0;
    for (auto const& record : files.journal())
        renames += record.operation == platform::FileOperation::rename;
    // The journal also records the failed rename: state.json and downloads were tried, webview and
    // launcher-config.json were not.
    EXPECT_EQ(renames, 2);

    // The next start picks up where this one stopped.
    ASSERT_TRUE(core::migrate_launcher_data());
    // Without the injected fault the remaining names move too, and state.json, already there, does
    // not stop them.
    EXPECT_EQ(
        content_of(home.data_dir(), "launcher-config.json"), own_content("launcher-config.json", "old"));
}

TEST(Migration, a_data_folder_that_cannot_be_made_fails_with_its_error)
{
    test::TemporaryLauncherHome home;
    place(home.exe_dir(), { "state.json" }, "old");
    // launcher is the data folder's own name, so creating the folder meets a plain file and ends
    // in EEXIST, error 17. The state file must still lie where it was.
    test::write_fixture_file(home.exe_dir(), "launcher", "a file where the folder belongs");
    EXPECT_EQ(core::migrate_launcher_data().error(),
        "Unable to create launcher data folder: File exists (os error 17)");
    EXPECT_EQ(content_of(home.exe_dir(), "state.json"), own_content("state.json", "old"));
}

TEST(LegacyAppData, both_the_data_folder_and_its_cache_twin_are_removed_with_their_content)
{
    test::TemporaryLauncherHome home;
    test::write_fixture_file(home.data_home(), "ru.tervak.launcher/EBWebView/Local State", "{}");
    test::write_fixture_file(home.cache_home(), "ru.tervak.launcher/WebKitCache/entry", "x");
    // A neighbour in the same parent shows that only the launcher's folder goes, not the folder
    // around it.
    test::write_fixture_file(home.data_home(), "other-app/kept", "x");

    core::remove_legacy_app_data();
    EXPECT_FALSE(fs::exists(home.data_home() / "ru.tervak.launcher"));
    EXPECT_FALSE(fs::exists(home.cache_home() / "ru.tervak.launcher"));
    EXPECT_TRUE(fs::exists(home.data_home() / "other-app" / "kept"));

    // Already gone: nothing to do and nothing reported.
    core::remove_legacy_app_data();
}

TEST(LegacyAppData, without_home_or_xdg_folders_nothing_is_touched)
{
    test::TemporaryLauncherHome home;
    test::write_fixture_file(home.data_home(), "ru.tervak.launcher/kept", "x");
    // HOME has to go as well, because the XDG folders fall back to paths below it when their
    // variables are unset.
    home.environment().unset("HOME");
    home.environment().unset("XDG_DATA_HOME");
    home.environment().unset("XDG_CACHE_HOME");
    platform::FaultInjectingFileSystem files;
    core::remove_legacy_app_data(files);
    // An empty journal shows that not even a status call was made: with no base folder there is no
    // path to try.
    EXPECT_TRUE(files.journal().empty());
    EXPECT_TRUE(fs::exists(home.data_home() / "ru.tervak.launcher" / "kept"));
}
