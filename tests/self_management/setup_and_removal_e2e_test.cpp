// First-run setup, the hand-over to an installed copy and the uninstallation,
// driven through the command host as the page drives the launcher. The
// "launchers" are the fake launcher with a tag (OLD, NEW) at its end, which
// records where it was started.

#include "platform/registry.h"
#include "support/fixture_files.h"
#include "support/mount_namespace.h"
#include "support/temporary_launcher_home.h"
#include "support/test_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace tervak::self_management {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The tests place tagged launchers in a temporary home, run one command per host process and read
// its JSON lines back as a HostRun. They then compare files, links, registry values and the start
// log with what the command should have left. Restarted launchers and the removal helper work on
// after the host has ended, so their effects are polled for, while the command's own effects are
// checked at once. Cases looped over within one test share the home and the registry, so each loop
// resets what an earlier case could pass on.
constexpr char const* uninstall_key
    = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TervakLauncher";
constexpr char const* run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char const* not_install_folder
    = "Refusing to remove a folder that is not the launcher's install folder";

// The result of one host process. Which key appears in its lines tells the outcome: "answer" for a
// command that ran, "failure" for a refusal, "handedOver" when another copy took over. The raw
// output is kept for failure messages, and the exit code stays -1 until the process has run.
struct HostRun {
    int exit_code = -1;
    std::vector<Json> lines;
    std::string output;

    std::optional<Json> answer() const { return field("answer"); }
    std::optional<Json> failure() const { return field("failure"); }
    // Returns the value from the first line that has the key. A key whose value is null still
    // gives a filled optional: {"answer":null} yields Json(nullptr), while a missing answer yields
    // nullopt, and the removal tests rely on that difference. The contains check must come first,
    // since indexing a const JSON object needs an existing key.
    std::optional<Json> field(char const* name) const
    {
        for (auto const& line : lines)
            if (line.contains(name))
                return line[name];
        return std::nullopt;
    }
};

class SetupAndRemoval : public ::testing::Test {
protected:
    // Set before any launcher can start, so that starts made indirectly, by setup or a hand-over,
    // are logged to the file the tests read.
    SetupAndRemoval() { home.environment().set("FAKE_LAUNCHER_START_LOG", start_log().string()); }

    fs::path downloads() const { return home.root() / "dl"; }
    fs::path downloaded() const { return downloads() / "Tervak-setup"; }
    fs::path games() const { return home.root() / "Games"; }
    fs::path install_dir() const { return games() / "Tervak"; }
    fs::path installed() const { return install_dir() / "Tervak.exe"; }
    fs::path start_log() const { return home.root() / "starts.log"; }
    fs::path shortcut() const { return home.home() / "Desktop" / "Орвилия.desktop"; }
    fs::path installed_entry() const
    {
        return home.data_home() / "applications" / "tervak-installed-TervakLauncher.desktop";
    }

    static void place_launcher(
        fs::path const& path, std::string const& tag, char const* program = TERVAK_FAKE_LAUNCHER)
    {
        // A fresh file: the one there may still be running, which cannot be written.
        fs::remove(path);
        // The tag goes after the program's bytes, where it does not disturb execution, so a copy
        // can be recognised by how its contents end.
        test::write_fixture_file(
            path.parent_path(), path.filename().string(), test::read_whole_file(program) + tag);
        fs::permissions(path, static_cast<fs::perms>(0755));
    }

    // In `working_folder` when there is one, otherwise in the test's own.
    HostRun host(fs::path const& executable, std::string const& command,
        Json const& arguments = Json::object(), std::vector<std::string> const& options = {},
        std::optional<fs::path> const& working_folder = std::nullopt)
    {
        // Options go before the command and the JSON arguments come last as a single string.
        // Spaces or line breaks in a folder name therefore stay inside one argument.
        std::vector<std::string> argv { TERVAK_COMMAND_HOST, "--exe", executable.string() };
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(command);
        argv.push_back(arguments.dump());
        // The counter gives each run its own log, host-1.log, host-2.log and so on, so a later run
        // does not overwrite the output of an earlier one.
        auto const log = home.root() / ("host-" + std::to_string(++m_runs) + ".log");
        HostRun run;
        run.exit_code = test::run_program(argv, log, working_folder);
        run.output = test::read_whole_file(log);
        std::ifstream lines(log);
        // Lines that do not begin with a brace stay in `output` only. One that does but is not
        // valid JSON makes parse throw, which fails the test.
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with('{'))
                run.lines.push_back(Json::parse(line));
        return run;
    }

    // A log that does not exist yet gives an empty list, because the stream fails to open and the
    // loop never runs. Callers can therefore poll before the first launcher has started.
    std::vector<std::string> starts() const
    {
        std::vector<std::string> lines;
        std::ifstream log(start_log());
        for (std::string line; std::getline(log, line);)
            lines.push_back(line);
        return lines;
    }

    // Unwraps the result of the read itself, so the nullopt a caller sees means that the value is
    // absent, not that the registry could not be read.
    std::optional<platform::RegistryData> value(char const* key, char const* name)
    {
        return registry.read_value(key, name).value();
    }

    // The downloaded launcher installs itself into Games as the first-run overlay asks.
    HostRun install_from_downloads()
    {
        // The result is handed back unchecked; callers assert on the exit code, as the removal
        // tests have no installed copy to work on without it.
        place_launcher(downloaded(), "NEW");
        return host(downloaded(), "complete_initial_setup",
            { { "installDir", games().string() }, { "createShortcut", true } });
    }

    test::TemporaryLauncherHome home;
    platform::Registry& registry = platform::current_user_registry();

private:
    int m_runs = 0;
};

TEST_F(SetupAndRemoval, a_downloaded_launcher_installs_itself_into_the_chosen_folder_and_restarts_there)
{
    place_launcher(downloaded(), "NEW");
    // Autostart is switched on before setup, from the downloaded copy. The checks on the Run value
    // and the autostart file further down then show that setup redirects both to the installed
    // copy.
    ASSERT_EQ(host(downloaded(), "set_launch_at_startup", { { "enabled", true } }).exit_code, 0);
    test::write_fixture_file(downloads(), "launcher/launcher-config.json", R"({"manifestUrl":null})");

    // The blanks around the path must be trimmed, and the launcher adds its own subfolder: "
    // <root>/Games " installs into <root>/Games/Tervak.
    auto const run = host(downloaded(), "complete_initial_setup",
        { { "installDir", "  " + games().string() + " " }, { "createShortcut", true } });

    ASSERT_EQ(run.exit_code, 0) << run.output;
    ASSERT_TRUE(run.answer()) << run.output;
    EXPECT_EQ((*run.answer())["setupCompleted"], true);
    EXPECT_EQ(test::read_whole_file(installed()), test::read_whole_file(downloaded()));
    EXPECT_EQ(test::read_whole_file(install_dir() / "launcher" / "TervakUpdater.exe"),
        test::read_whole_file(TERVAK_UPDATER_PROGRAM));
    auto const state = Json::parse(test::read_whole_file(install_dir() / "launcher" / "state.json"));
    // The state records the launcher's own subfolder, not the parent folder that was chosen.
    EXPECT_EQ(state["installDir"], install_dir().string());
    EXPECT_EQ(state["setupCompleted"], true);
    EXPECT_EQ(state["pendingAnalyticsGoals"].back(), "LauncherInstallFinished");
    EXPECT_EQ(test::read_whole_file(install_dir() / "launcher" / "launcher-config.json"),
        R"({"manifestUrl":null})");
    // The data folder has moved to the new place, but the downloaded program is only copied and
    // must still be where the player saved it.
    EXPECT_FALSE(fs::exists(downloads() / "launcher"));
    EXPECT_TRUE(fs::exists(downloaded()));

    EXPECT_EQ(value(uninstall_key, "InstallLocation"), platform::RegistryData(install_dir().string()));
    EXPECT_EQ(value(uninstall_key, "DisplayIcon"), platform::RegistryData(installed().string()));
    // The path is quoted so that a folder name with spaces remains one word of the command line.
    EXPECT_EQ(value(run_key, "TervakLauncher"),
        platform::RegistryData("\"" + installed().string() + "\" --autostart"));
    auto const autostart = test::read_whole_file(home.config_home() / "autostart" / "TervakLauncher.desktop");
    EXPECT_NE(autostart.find(installed().string()), std::string::npos) << autostart;
    EXPECT_NE(test::read_whole_file(shortcut()).find(installed().string()), std::string::npos);
    EXPECT_TRUE(fs::exists(installed_entry()));

    // The whole log is compared, so a second start or a start with leftover arguments would fail
    // as well as a missing one.
    std::vector<std::string> const started { "started NEW in " + install_dir().string()
        + " with 0 arguments" };
    EXPECT_TRUE(test::wait_until([&] { return starts() == started; })) << test::read_whole_file(start_log());
}

// A downloaded launcher often sits in a folder the player uses for other
// things, whose "launcher" folder may be the player's own.
TEST_F(SetupAndRemoval, setup_takes_only_the_launchers_own_files_out_of_a_data_folder_it_did_not_make)
{
    using Tree = std::map<std::string, std::string>; // below the downloaded launcher's data folder
    auto const data_dir = downloads() / "launcher";
    // Collects files by relative path and contents. Folders are skipped, so an empty one would go
    // unnoticed here; that is why "webview" gets a check of its own.
    auto const tree_of = [&] {
        Tree tree;
        for (auto const& entry : fs::recursive_directory_iterator(data_dir))
            if (!entry.is_directory())
                tree[fs::relative(entry.path(), data_dir).string()] = test::read_whole_file(entry.path());
        return tree;
    };
    // The "downloads" folder holds a file of the player's as well as one of the launcher's, so
    // cleaning up by whole subfolder would lose holiday.zip.
    Tree const players_files { { "notes.txt", "boss at the north gate" }, { "saves/slot1", "level 7" },
        { "downloads/holiday.zip", "PK holiday" } };
    // What the launcher itself leaves there besides its state.
    Tree const launcher_files { { "launcher-config.json", R"({"manifestUrl":null})" },
        { "webview/localstorage/tervak-app_localhost_0.localstorage", "SQLite" },
        { "downloads/tervak-launcher-setup-2.9.0.exe", "MZ" }, { "TervakUpdater.exe", "ELF" },
        { "debqa-network.log", "GET" }, { "wine-prefix/drive_c/windows/win.ini", "[fonts]" } };
    // The origins differ in two facts: whether the folder existed before the launcher first wrote
    // to it, and whether it carries the launcher's mark.
    enum class Folder { players, made_by_the_launcher, made_by_an_earlier_release };
    struct Case {
        char const* what;
        Folder folder;
        Tree extra; // the player's, or what a later release might write
        std::optional<Tree> left; // none: the folder is gone
    };
    // Ownership of the folder decides about unknown files. In the player's folder they must
    // survive; in one the launcher made, even a file it does not recognise goes with the folder.
    // Without a mark, a folder that holds nothing but the launcher's known files is removed too.
    Case const cases[] = {
        { "the player's folder", Folder::players, players_files, players_files },
        { "a folder the launcher made", Folder::made_by_the_launcher,
            { { "written-by-a-later-release.json", "{}" } }, std::nullopt },
        { "an earlier release's folder", Folder::made_by_an_earlier_release, {}, std::nullopt },
    };
    place_launcher(downloaded(), "NEW");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the data folder is reset. The install folder stays, so the second and third cases
        // set up over the copy made by the case before.
        fs::remove_all(data_dir);
        if (c.folder == Folder::players)
            fs::create_directories(data_dir);
        // This command makes the launcher write its state, creating the data folder unless the
        // case has already done so. It has to run before the fixture files are written, since
        // those would create the folder first and every case would look like the player's.
        ASSERT_EQ(host(downloaded(), "set_launch_at_startup", { { "enabled", false } }).exit_code, 0);
        // An earlier release made no mark.
        if (c.folder == Folder::made_by_an_earlier_release)
            fs::remove(data_dir / ".tervak-data-folder");
        for (auto const& tree : { c.extra, launcher_files })
            for (auto const& [relative, bytes] : tree)
                test::write_fixture_file(data_dir, relative, bytes);

        auto const run = host(downloaded(), "complete_initial_setup",
            { { "installDir", games().string() }, { "createShortcut", false } });

        ASSERT_EQ(run.exit_code, 0) << run.output;
        auto const state = Json::parse(test::read_whole_file(install_dir() / "launcher" / "state.json"));
        EXPECT_EQ(state["setupCompleted"], true);
        // The choice made by the downloaded copy must arrive in the installed state, whoever owned
        // the folder it came from.
        EXPECT_EQ(state["launchAtStartup"], false);
        EXPECT_EQ(test::read_whole_file(install_dir() / "launcher" / "launcher-config.json"),
            R"({"manifestUrl":null})");
        if (c.left) {
            ASSERT_TRUE(fs::exists(data_dir));
            // An exact comparison: a state file or mark left behind would fail it just as a lost
            // file of the player's would.
            EXPECT_EQ(tree_of(), *c.left);
            EXPECT_FALSE(fs::exists(data_dir / "webview"))
                << "not even an empty folder of the launcher's stays";
        } else {
            EXPECT_FALSE(fs::exists(data_dir));
        }
    }
}

TEST_F(SetupAndRemoval, a_folder_the_registration_cannot_hold_is_refused_before_anything_is_made)
{
    place_launcher(downloaded(), "NEW");
    // A relative folder counts from the working folder, whose name may be anything.
    auto const odd_folder = home.root() / "\xff";
    // The byte 0xff cannot occur in UTF-8, so "Games" is valid text while the absolute path built
    // from it here is not. The working folder is the way to get such a path in, because the JSON
    // arguments themselves cannot be dumped with invalid UTF-8.
    fs::create_directories(odd_folder);
    struct Case {
        std::string install_dir;
        std::string refusal;
        std::optional<fs::path> working_folder {}; // the host's, where not the test's own
    };
    auto const line_break = std::string("Game folder must not contain a line break or a NUL character");
    // The first value is blank once trimmed. The NUL case gives its length explicitly, since the
    // string would otherwise end after "a" and be an acceptable folder name.
    Case const cases[] = {
        { " \t ", "Game folder must be selected" },
        { (downloads() / "launcher" / "games").string(),
            "Game folder must not be inside the launcher's data folder" },
        { (games() / "a\nb").string(), line_break },
        { (games() / "a\rb").string(), line_break },
        { (games() / std::string("a\0b", 3)).string(), line_break },
        { "Games", "Game folder must be UTF-8 text", odd_folder },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.refusal);
        auto const run = host(downloaded(), "complete_initial_setup",
            { { "installDir", c.install_dir }, { "createShortcut", true } }, {}, c.working_folder);
        EXPECT_EQ(run.exit_code, 1) << run.output;
        EXPECT_EQ(run.failure(), Json(c.refusal)) << run.output;
    }
    // Checked once after the loop, because nothing is cleaned up in between: a trace left by any
    // of the refusals would still be here. Even the downloaded launcher's own data folder must not
    // have been created.
    EXPECT_FALSE(fs::exists(downloads() / "launcher"));
    EXPECT_FALSE(fs::exists(games()));
    EXPECT_TRUE(fs::is_empty(odd_folder));
    EXPECT_FALSE(registry.read_key(uninstall_key).value());
    EXPECT_FALSE(fs::exists(shortcut()));
}

TEST_F(SetupAndRemoval, a_newer_launcher_replaces_an_older_registered_copy_and_hands_over_to_it)
{
    struct Case {
        std::optional<std::string> registered_version; // none: no DisplayVersion
        std::vector<std::string> options;
        bool handed_over;
        // The installed copy; the plain fake carries no version in its file.
        char const* installed_program = TERVAK_FAKE_LAUNCHER;
    };
    // The running host is 2.8.59. It takes over from 2.8.1 or from an entry without a version, but
    // not from an equal version or from 3.0, which is newer despite having only two parts. A
    // request to uninstall prevents the hand-over, and so does a newer version found in the
    // installed file itself, whatever the entry says.
    Case const cases[] = {
        { "2.8.1", {}, true },
        { std::nullopt, {}, true },
        { "2.8.59", {}, false },
        { "3.0", {}, false },
        { "2.8.1", { "--uninstall" }, false },
        // Updated past the entry's version by an update that left the entry as it was.
        { "2.8.1", {}, false, TERVAK_FAKE_NEWER_LAUNCHER },
        { std::nullopt, {}, false, TERVAK_FAKE_NEWER_LAUNCHER },
    };
    place_launcher(downloaded(), "NEW");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.registered_version.value_or("no version") + " " + c.installed_program);
        place_launcher(installed(), "OLD", c.installed_program);
        // Clears the starts of earlier cases, as the comparison below expects exactly one line.
        fs::remove(start_log());
        // The whole key goes, not just one value: otherwise the DisplayVersion of the case before
        // would still be there for a case that is meant to have none.
        ASSERT_TRUE(registry.delete_key(uninstall_key));
        ASSERT_TRUE(registry.write_value(uninstall_key, "InstallLocation", install_dir().string()));
        if (c.registered_version) {
            ASSERT_TRUE(registry.write_value(uninstall_key, "DisplayVersion", *c.registered_version));
        }

        auto const run = host(downloaded(), "is_uninstall_requested", Json::object(), c.options);

        ASSERT_EQ(run.exit_code, 0) << run.output;
        if (c.handed_over) {
            // A start that hands over reports that instead of answering the command, so the two
            // results must not appear together.
            EXPECT_EQ(run.field("handedOver"), Json(true)) << run.output;
            EXPECT_FALSE(run.answer());
            EXPECT_EQ(test::read_whole_file(installed()), test::read_whole_file(downloaded()));
            // The hand-over also brings the entry up to date, so that the next start of the same
            // download finds an equal version and leaves the copy alone.
            EXPECT_EQ(value(uninstall_key, "DisplayVersion"), platform::RegistryData(std::string("2.8.59")));
            std::vector<std::string> const started { "started NEW in " + install_dir().string()
                + " with 0 arguments" };
            EXPECT_TRUE(test::wait_until([&] { return starts() == started; }));
        } else {
            EXPECT_FALSE(run.field("handedOver")) << run.output;
            // The command answers whether --uninstall was given. That is the only option used in
            // the table, so a non-empty list stands for true and an empty one for false.
            EXPECT_EQ(run.answer(), Json(!c.options.empty())) << run.output;
            EXPECT_TRUE(
                test::read_whole_file(installed()) == test::read_whole_file(c.installed_program) + "OLD")
                << "the installed copy was replaced";
        }
    }
    // Started as the registered launcher itself, nothing is handed over.
    auto const itself = host(installed(), "is_uninstall_requested");
    EXPECT_EQ(itself.answer(), Json(false)) << itself.output;
}

TEST_F(SetupAndRemoval, a_running_installed_copy_is_replaced_by_a_new_file_and_runs_on)
{
    place_launcher(downloaded(), "NEW");
    place_launcher(installed(), "OLD");
    auto const running_log = home.root() / "running.log";
    home.environment().set("FAKE_LAUNCHER_LOG", running_log.string());
    // The process holds its lock for 20 seconds, which keeps it running while the copy is
    // replaced; it is stopped explicitly at the end.
    auto const running
        = test::start_program({ installed().string(), "--hold-lock-ms", "20000" }, running_log);
    // Waits until the old launcher has reported its lock. Without this the replacement could
    // happen before the program was running, and the test would show nothing.
    ASSERT_TRUE(test::wait_until([&] { return test::read_whole_file(running_log) == "locked\n"; }));
    // No DisplayVersion is written, and an entry without one counts as older, which is enough to
    // cause the hand-over.
    ASSERT_TRUE(registry.write_value(uninstall_key, "InstallLocation", install_dir().string()));

    auto const run = host(downloaded(), "is_uninstall_requested");

    EXPECT_EQ(run.field("handedOver"), Json(true)) << run.output;
    EXPECT_TRUE(test::read_whole_file(installed()).ends_with("NEW"));
    // Linux refuses to write to an executable that is running, so the new launcher has to arrive
    // as a separate file under the same name. The old process keeps the file it was started from.
    EXPECT_TRUE(test::program_running(running));
    test::stop_program(running);
}

TEST_F(SetupAndRemoval, a_link_or_another_users_file_where_the_launcher_goes_is_refused_and_left_alone)
{
    auto const elsewhere = home.root() / "elsewhere";
    auto const victim = elsewhere / "victim.exe";
    // Setup and the hand-over both put a launcher into the install folder, and each wraps the same
    // refusal in its own message, so both are tried.
    enum class Route { setup, hand_over };
    enum class Planted { launcher_link, folder_link, foreign_launcher };
    struct Case {
        Route route;
        Planted planted;
        std::string failure;
    };
    // The refusals end with the system's error number. On Linux 40 is ELOOP, too many symbolic
    // links, and the 1 in the ownership messages is EPERM.
    auto const link_refusal
        = [](fs::path const& path) { return path.string() + " is a symbolic link (os error 40)"; };
    Case const cases[] = {
        { Route::setup, Planted::launcher_link,
            "Unable to copy launcher into game folder: " + link_refusal(installed()) },
        { Route::setup, Planted::folder_link,
            "Unable to copy launcher into game folder: " + link_refusal(install_dir()) },
        { Route::setup, Planted::foreign_launcher,
            "Unable to copy launcher into game folder: " + installed().string()
                + " belongs to another user (os error 1)" },
        { Route::hand_over, Planted::launcher_link,
            "Unable to update the installed launcher: " + link_refusal(installed()) },
        { Route::hand_over, Planted::foreign_launcher,
            "Unable to update the installed launcher: " + installed().string()
                + " belongs to another user (os error 1)" },
    };
    place_launcher(downloaded(), "NEW");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.failure);
        if (c.planted == Planted::foreign_launcher && ::geteuid() != 0)
            continue; // giving a file to another user needs root
        // Both trees are rebuilt for each case, since a link or a foreign file left by the case
        // before would change what the next one meets.
        fs::remove_all(games());
        fs::remove_all(elsewhere);
        place_launcher(victim, "OLD");
        if (c.planted == Planted::folder_link) {
            fs::create_directories(games());
            // With the folder itself a link, installed() resolves to elsewhere/Tervak.exe, which
            // does not exist yet. A launcher that followed the link would create that file, and
            // the check for it below would fail.
            fs::create_directory_symlink(elsewhere, install_dir());
        } else {
            fs::create_directories(install_dir());
            if (c.planted == Planted::launcher_link)
                fs::create_symlink(victim, installed());
            else
                fs::rename(victim, installed());
        }
        if (c.planted == Planted::foreign_launcher) {
            // Changed last, after the file has been moved into place, so that only its owner
            // differs from an ordinary installed copy.
            ASSERT_EQ(::chown(installed().c_str(), 65534, 65534), 0);
        }
        // Setup would first hand over to a registered copy.
        ASSERT_TRUE(registry.delete_key(uninstall_key));
        if (c.route == Route::hand_over) {
            ASSERT_TRUE(registry.write_value(uninstall_key, "InstallLocation", install_dir().string()));
        }
        // The file that must keep its contents. For a foreign launcher, the victim was moved to
        // the installed path; otherwise it stays outside, where a link leads to it.
        auto const bystander = c.planted == Planted::foreign_launcher ? installed() : victim;

        auto const run = c.route == Route::setup ? host(downloaded(), "complete_initial_setup",
                             { { "installDir", games().string() }, { "createShortcut", false } })
                                                 : host(downloaded(), "is_uninstall_requested");

        EXPECT_EQ(run.exit_code, 1) << run.output;
        EXPECT_EQ(run.failure(), Json(c.failure)) << run.output;
        EXPECT_TRUE(test::read_whole_file(bystander).ends_with("OLD")) << "written through";
        EXPECT_FALSE(fs::exists(elsewhere / "Tervak.exe"));
        if (c.planted == Planted::launcher_link) {
            // The link must also remain a link: replacing it with a regular file would leave the
            // victim intact but still alter what was there.
            EXPECT_TRUE(fs::is_symlink(installed()));
        }
    }
}

// The install folder on a small disk of its own (a tmpfs in a mount namespace
// of this test's own, which needs root): the new copy does not fit beside the
// old one, nor in its place.
TEST_F(SetupAndRemoval, a_full_disk_during_the_copy_leaves_the_installed_launcher_whole)
{
    // The call gives a reason when it cannot make the namespace, and the test is then skipped,
    // because mounting must not touch the system's own mounts.
    if (auto const refused = test::enter_private_mount_namespace())
        GTEST_SKIP() << *refused;
    auto const old_launcher = test::read_whole_file(TERVAK_FAKE_LAUNCHER) + "OLD";
    fs::create_directories(install_dir());
    // The disk holds the old launcher plus 512 KiB, while the new one is the same program plus 1
    // MiB and a tag. It therefore fits neither in the free space nor in the whole disk with the
    // old copy gone. The folder must exist before it can be mounted on, and the mount lasts as
    // long as this variable.
    auto const disk = test::ScopedMount::tmpfs(install_dir(), old_launcher.size() + 512 * 1024);
    place_launcher(downloaded(), std::string(1024 * 1024, 'x') + "NEW");

    struct Case {
        char const* command;
        Json arguments;
        bool registered; // by an earlier setup, so that the start hands over
        char const* prefix;
    };
    // The unregistered case has to come first. The loop does not delete the entry written for the
    // second one, and with an entry present setup would begin with a hand-over.
    Case const cases[] = {
        { "complete_initial_setup", { { "installDir", games().string() }, { "createShortcut", false } },
            false, "Unable to copy launcher into game folder: " },
        { "is_uninstall_requested", Json::object(), true, "Unable to update the installed launcher: " },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        // Writes the old launcher afresh for each case, so damage done by one does not carry over
        // to the next.
        test::write_fixture_file(install_dir(), "Tervak.exe", old_launcher);
        if (c.registered) {
            ASSERT_TRUE(registry.write_value(uninstall_key, "InstallLocation", install_dir().string()));
        }
        auto const run = host(downloaded(), c.command, c.arguments);
        EXPECT_EQ(run.failure(), Json(std::string(c.prefix) + "No space left on device (os error 28)"))
            << run.output;
        EXPECT_TRUE(test::read_whole_file(installed()) == old_launcher)
            << "the installed launcher was damaged";
        // Lists everything in the folder instead of looking for one temporary name, so a partial
        // copy under any name is noticed.
        std::vector<std::string> names;
        for (auto const& entry : fs::directory_iterator(install_dir()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string> { "Tervak.exe" }) << "a partial copy was left";
    }
}

TEST_F(SetupAndRemoval, removal_is_refused_without_a_request_and_for_a_launcher_outside_its_install_folder)
{
    ASSERT_EQ(install_from_downloads().exit_code, 0);

    // The installed copy is in the right place but was started without --uninstall, so the
    // confirmation alone must not remove anything.
    auto const unrequested = host(installed(), "confirm_uninstall");
    EXPECT_EQ(unrequested.failure(), Json("Uninstall was not requested")) << unrequested.output;
    EXPECT_TRUE(value(run_key, "TervakLauncher"));
    EXPECT_TRUE(fs::exists(shortcut()));

    // With --uninstall, the state names the folder that would be deleted. For a copy outside the
    // install folder there is none to name, so the key is left out, and the confirmation that
    // follows is refused for the same reason.
    auto const state = host(downloaded(), "get_launcher_state", Json::object(), { "--uninstall" });
    ASSERT_TRUE(state.answer()) << state.output;
    EXPECT_FALSE(state.answer()->contains("launcherDir"));
    auto const downloaded_copy = host(downloaded(), "confirm_uninstall", Json::object(), { "--uninstall" });
    EXPECT_EQ(downloaded_copy.failure(), Json(not_install_folder)) << downloaded_copy.output;

    // A refused uninstallation changes nothing: the installed launcher still starts with the session.
    EXPECT_EQ(value(run_key, "TervakLauncher"),
        platform::RegistryData("\"" + installed().string() + "\" --autostart"));
    EXPECT_TRUE(fs::exists(home.config_home() / "autostart" / "TervakLauncher.desktop"));
    EXPECT_TRUE(fs::exists(downloaded()));
    EXPECT_TRUE(fs::exists(installed()));
    EXPECT_TRUE(registry.read_key(uninstall_key).value());
    EXPECT_TRUE(fs::exists(shortcut()));
}

TEST_F(SetupAndRemoval, a_confirmed_removal_deletes_the_install_folder_and_entry_once_the_launcher_has_ended)
{
    ASSERT_EQ(install_from_downloads().exit_code, 0);
    // A game file, to show that the removal covers the whole install folder and not only what
    // setup put there.
    test::write_fixture_file(install_dir(), "tervak/Tervak/game.pak", "game");

    auto const state = host(installed(), "get_launcher_state", Json::object(), { "--uninstall" });
    ASSERT_TRUE(state.answer()) << state.output;
    EXPECT_EQ((*state.answer())["launcherDir"], install_dir().string());

    auto const run = host(installed(), "confirm_uninstall", Json::object(), { "--uninstall" });

    ASSERT_EQ(run.exit_code, 0) << run.output;
    // Success is an answer of null, which differs from no answer at all. It means that the removal
    // was accepted, not that the folder has already gone.
    EXPECT_EQ(run.answer(), Json(nullptr)) << run.output;
    // The autostart and the shortcut are gone by the time the command has answered, so they are
    // checked without waiting. The folder and its entries follow later.
    EXPECT_FALSE(value(run_key, "TervakLauncher"));
    EXPECT_FALSE(fs::exists(home.config_home() / "autostart" / "TervakLauncher.desktop"));
    EXPECT_FALSE(fs::exists(shortcut()));
    // All three conditions are awaited together, as the folder, the registry key and the desktop
    // entry may disappear in any order.
    bool const removed = test::wait_until([&] {
        return !fs::exists(install_dir()) && !registry.read_key(uninstall_key).value()
            && !fs::exists(installed_entry());
    });
    EXPECT_TRUE(removed);
    // The removal must stop at the launcher's own subfolder and leave the parent the player chose,
    // even though it is now empty.
    EXPECT_TRUE(fs::exists(games()));
    // The helper takes itself and its private folder away last; the
    // launchers' locks on their executables stay beside it.
    EXPECT_TRUE(test::wait_until([&] {
        // Anything here not named launcher-*.lock counts as the helper still being at work, so the
        // check is repeated. The folder itself has to remain, because iterating over a missing one
        // throws.
        for (auto const& entry : fs::directory_iterator(home.runtime_dir() / "tervak")) {
            auto const name = entry.path().filename().string();
            if (!name.starts_with("launcher-") || !name.ends_with(".lock"))
                return false;
        }
        return true;
    }));
}

// A removal that something stopped leaves the launcher, what stopped it and
// the installed-programs entry. Once the obstacle is lifted, the entry's
// uninstall action starts the launcher with "--uninstall" again, which still
// names the folder and finishes the removal.
TEST_F(SetupAndRemoval, a_removal_left_with_its_launcher_and_entry_is_finished_by_the_next_uninstallation)
{
    ASSERT_EQ(install_from_downloads().exit_code, 0);
    // Strips the folder down to the executable, as an interrupted removal might leave it. The
    // state file goes too, so the launcher must recognise its install folder without it.
    for (auto const& entry : fs::directory_iterator(install_dir()))
        if (entry.path() != installed())
            fs::remove_all(entry.path());
    // Stands for what the first removal could not delete. It is an ordinary file now, so this
    // attempt can take it away.
    test::write_fixture_file(install_dir(), "tervak/locked/save.dat", "save");

    // Asked before the confirmation, because the page has to be able to name the folder again
    // although the launcher's data is missing.
    auto const state = host(installed(), "get_launcher_state", Json::object(), { "--uninstall" });
    ASSERT_TRUE(state.answer()) << state.output;
    EXPECT_EQ((*state.answer())["launcherDir"], install_dir().string());
    auto const run = host(installed(), "confirm_uninstall", Json::object(), { "--uninstall" });

    EXPECT_EQ(run.answer(), Json(nullptr)) << run.output;
    // The second attempt has to end exactly as an undisturbed removal does, with no folder,
    // registry key or desktop entry left.
    bool const removed = test::wait_until([&] {
        return !fs::exists(install_dir()) && !registry.read_key(uninstall_key).value()
            && !fs::exists(installed_entry());
    });
    EXPECT_TRUE(removed);
}

} // namespace
} // namespace tervak::self_management
