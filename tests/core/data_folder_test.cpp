#include "core/data_folder.h"
#include "support/fault_injecting_file_system.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <set>

using namespace tervak;
namespace fs = std::filesystem;

namespace {

// Places each legacy name as a file or folder holding its own name and where it lies.
void place(fs::path const& folder, std::set<std::string> const& names, std::string const& where)
{
    for (auto const& name : names) {
        if (name.ends_with(".json"))
            test::write_fixture_file(folder, name, name + " " + where);
        else
            test::write_fixture_file(folder, name + "/inside", name + " " + where);
    }
}

std::string content_of(fs::path const& folder, std::string const& name)
{
    auto const path = name.ends_with(".json") ? folder / name : folder / name / "inside";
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

    for (int start = 0; start < 2; ++start) {
        auto const migrated = core::migrate_launcher_data();
        ASSERT_TRUE(migrated) << migrated.error();
    }

    EXPECT_EQ(fs::exists(home.data_dir()), !c.beside_executable.empty() || !c.in_data_folder.empty());
    for (std::string const name : { "state.json", "downloads", "webview", "launcher-config.json" }) {
        bool const old_here = c.beside_executable.contains(name);
        if (c.in_data_folder.contains(name)) {
            EXPECT_EQ(content_of(home.data_dir(), name), name + " new");
            EXPECT_EQ(content_of(home.exe_dir(), name), old_here ? name + " old" : "")
                << "left alone: " << name;
        } else {
            EXPECT_EQ(content_of(home.data_dir(), name), old_here ? name + " old" : "") << name;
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

TEST(Migration, a_failed_move_keeps_what_was_moved_and_tries_nothing_after_it)
{
    test::TemporaryLauncherHome home;
    place(home.exe_dir(), { "state.json", "downloads", "webview", "launcher-config.json" }, "old");
    platform::FaultInjectingFileSystem files;
    files.fail_nth(2, EACCES, platform::FileOperation::rename); // the second move is "downloads"

    EXPECT_EQ(core::migrate_launcher_data(files).error(),
        "Unable to move launcher data: Permission denied (os error 13)");
    EXPECT_EQ(content_of(home.data_dir(), "state.json"), "state.json old");
    for (std::string const name : { "downloads", "webview", "launcher-config.json" }) {
        EXPECT_EQ(content_of(home.exe_dir(), name), name + " old");
        EXPECT_FALSE(fs::exists(home.data_dir() / name));
    }
    int renames = 0;
    for (auto const& record : files.journal())
        renames += record.operation == platform::FileOperation::rename;
    EXPECT_EQ(renames, 2);

    // The next start picks up where this one stopped.
    ASSERT_TRUE(core::migrate_launcher_data());
    EXPECT_EQ(content_of(home.data_dir(), "launcher-config.json"), "launcher-config.json old");
}

TEST(Migration, a_data_folder_that_cannot_be_made_fails_with_its_error)
{
    test::TemporaryLauncherHome home;
    place(home.exe_dir(), { "state.json" }, "old");
    test::write_fixture_file(home.exe_dir(), "launcher", "a file where the folder belongs");
    EXPECT_EQ(core::migrate_launcher_data().error(),
        "Unable to create launcher data folder: File exists (os error 17)");
    EXPECT_EQ(content_of(home.exe_dir(), "state.json"), "state.json old");
}

TEST(LegacyAppData, both_the_data_folder_and_its_cache_twin_are_removed_with_their_content)
{
    test::TemporaryLauncherHome home;
    test::write_fixture_file(home.data_home(), "ru.tervak.launcher/EBWebView/Local State", "{}");
    test::write_fixture_file(home.cache_home(), "ru.tervak.launcher/WebKitCache/entry", "x");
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
    home.environment().unset("HOME");
    home.environment().unset("XDG_DATA_HOME");
    home.environment().unset("XDG_CACHE_HOME");
    platform::FaultInjectingFileSystem files;
    core::remove_legacy_app_data(files);
    EXPECT_TRUE(files.journal().empty());
    EXPECT_TRUE(fs::exists(home.data_home() / "ru.tervak.launcher" / "kept"));
}
