// What someone else put where the launcher reads or writes its files. A FIFO
// where it reads one: the reader answers at once, with its own failure text
// or as the file's own rules say, and never waits for a writer that does not
// come. A link or a FIFO where it writes one, and a data folder's mark in a
// folder that others may write into.

#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"
#include "support/test_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using tervak::test::TemporaryLauncherHome;

struct HostRun {
    int exit_code = -1;
    std::optional<Json> answer;
    std::optional<std::string> failure;
    std::string output;
};

// The command host on `home`, given a minute: a start takes a fraction of a
// second even sanitized, and one that waits on a FIFO never ends by itself.
HostRun host(TemporaryLauncherHome const& home, std::string const& command, Json const& arguments)
{
    auto const output = home.root() / (command + ".log");
    auto const pid = tervak::test::start_program(
        { TERVAK_COMMAND_HOST, "--exe-dir", home.exe_dir().string(), command, arguments.dump() }, output);
    HostRun run;
    run.exit_code = tervak::test::wait_for_exit(pid, std::chrono::minutes(1));
    if (run.exit_code == -1)
        tervak::test::stop_program(pid);
    run.output = tervak::test::read_whole_file(output);
    std::ifstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with('{'))
            continue;
        auto const parsed = Json::parse(line);
        if (parsed.contains("answer"))
            run.answer = parsed["answer"];
        if (parsed.contains("failure"))
            run.failure = parsed["failure"].get<std::string>();
    }
    return run;
}

void make_fifo(fs::path const& path)
{
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

struct Case {
    char const* file;
    std::function<fs::path(TemporaryLauncherHome const&)> place;
    std::string command;
    std::function<Json(TemporaryLauncherHome const&)> arguments;
    // The failure text the command answers; none when it answers as without
    // the file, or as with one it makes anew.
    std::optional<std::string> failure;
    // Whether the command puts the file it makes in the FIFO's place.
    bool replaced = false;
    // What the launcher has done before the FIFO takes the file's place.
    std::function<void(TemporaryLauncherHome const&)> before = {};
};

Json no_arguments(TemporaryLauncherHome const&) { return Json::object(); }

TEST(SpecialFiles, a_fifo_where_the_launcher_reads_a_file_is_refused_at_once_with_its_readers_text)
{
    auto const updater_of = [](char const* folder) {
        return [folder](TemporaryLauncherHome const& home) {
            return home.root() / folder / "Tervak" / "launcher" / "TervakUpdater.exe";
        };
    };
    auto const install_in = [](char const* command, char const* folder) {
        return [command, folder](TemporaryLauncherHome const& home) {
            auto arguments = Json { { "installDir", (home.root() / folder).string() } };
            if (std::string_view(command) == "complete_initial_setup")
                arguments["createShortcut"] = false;
            return arguments;
        };
    };
    Case const cases[] = {
        { "state.json", [](auto const& home) { return home.data_dir() / "state.json"; }, "get_launcher_state",
            no_arguments, "Не удалось прочитать state.json: Invalid argument (os error 22)" },
        { "the registry document",
            [](auto const& home) {
                return home.config_home() / "tervak" / "registry" / "HKEY_CURRENT_USER.json";
            },
            "set_launch_at_startup",
            [](auto const&) {
                return Json { { "enabled", true } };
            },
            "Не удалось открыть настройки автозапуска Windows: Invalid argument (0x00000016)" },
        // Every state with a stored address is decrypted with the player's key.
        { "the data-protection key",
            [](auto const& home) { return home.data_home() / "tervak" / "keys" / "data-protection.key"; },
            "get_launcher_state", no_arguments,
            "Не удалось расшифровать данные авторизации: Invalid argument (os error 22)", false,
            [](auto const& home) {
                ASSERT_EQ(host(home, "set_close_action", { { "closeAction", "exit" } }).exit_code, 0);
                fs::remove(home.data_home() / "tervak" / "keys" / "data-protection.key");
            } },
        // An unreadable configuration counts as none, as a missing one does.
        { "launcher-config.json", [](auto const& home) { return home.data_dir() / "launcher-config.json"; },
            "get_launcher_state", no_arguments, std::nullopt },
        // An updater that cannot be read is written anew.
        { "TervakUpdater.exe of a new install folder", updater_of("Other"), "set_install_dir",
            install_in("set_install_dir", "Other"), std::nullopt, true },
        { "TervakUpdater.exe of the first-run setup", updater_of("Games"), "complete_initial_setup",
            install_in("complete_initial_setup", "Games"), std::nullopt, true },
        // What is no regular file there is no manifest and no unfinished update.
        { "the installed game manifest",
            [](auto const& home) { return home.data_dir() / "installed-game-manifest.json"; },
            "get_launcher_state", no_arguments, std::nullopt },
        { "the update transaction record",
            [](auto const& home) { return home.data_dir() / "game-update-transaction.json"; },
            "get_launcher_state", no_arguments, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.file);
        TemporaryLauncherHome home;
        // The running "launcher" that first-run setup copies and starts.
        tervak::test::write_fixture_file(home.exe_dir(), "Tervak.exe", "#!/bin/sh\nexit 0\n");
        fs::permissions(home.executable(), static_cast<fs::perms>(0755));
        if (c.before)
            c.before(home);
        auto const fifo = c.place(home);
        make_fifo(fifo);

        auto const run = host(home, c.command, c.arguments(home));
        ASSERT_NE(run.exit_code, -1) << "still waiting after a minute\n" << run.output;
        EXPECT_EQ(run.failure, c.failure) << run.output;
        EXPECT_EQ(run.exit_code, c.failure ? 1 : 0) << run.output;
        EXPECT_EQ(run.answer.has_value(), !c.failure) << run.output;
        EXPECT_EQ(fs::symlink_status(fifo).type(), c.replaced ? fs::file_type::regular : fs::file_type::fifo);
    }
}

// What someone put where the launcher writes a file: a link to a file of the
// player's elsewhere, or a FIFO.
enum class Planted { link, fifo };

void plant(Planted kind, fs::path const& at, fs::path const& outside)
{
    fs::create_directories(at.parent_path());
    if (kind == Planted::fifo)
        ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0) << at;
    else
        fs::create_symlink(outside, at);
}

// The launcher writes its records through temporary files renamed into
// place, and appends to its logs. A link at a temporary file's name would
// have the record written into whatever file it points to, and a FIFO would
// hold the command for good: a record's writer makes its file anew in the
// planted one's place, and a log's writer passes over what is no file of its
// own, while the command goes on.
TEST(SpecialFiles, a_link_or_a_fifo_where_the_launcher_writes_a_file_is_replaced_or_passed_over)
{
    auto const data_file = [](char const* name) {
        return [name](TemporaryLauncherHome const& home) { return home.data_dir() / name; };
    };
    auto const registry_file = [](char const* name) {
        return [name](TemporaryLauncherHome const& home) {
            return home.config_home() / "tervak" / "registry" / name;
        };
    };
    auto const close_action = [](TemporaryLauncherHome const&) { return Json { { "closeAction", "exit" } }; };
    auto const autostart = [](TemporaryLauncherHome const&) { return Json { { "enabled", true } }; };
    struct WriteCase {
        char const* file;
        std::function<fs::path(TemporaryLauncherHome const&)> place;
        std::string command;
        std::function<Json(TemporaryLauncherHome const&)> arguments;
        // The record the command writes through the planted name; none for
        // a log, whose planted name stays as it was.
        std::function<fs::path(TemporaryLauncherHome const&)> record = {};
        bool debug_qa = false;
    };
    WriteCase const cases[] = {
        { "state.tmp", data_file("state.tmp"), "set_close_action", close_action, data_file("state.json") },
        { "the registry document's temporary file", registry_file(".HKEY_CURRENT_USER.json.tmp"),
            "set_launch_at_startup", autostart, registry_file("HKEY_CURRENT_USER.json") },
        { "debqa-sensitive.log", data_file("debqa-sensitive.log"), "start_yandex_login", no_arguments, {},
            true },
    };
    for (auto const& c : cases) {
        for (auto const kind : { Planted::link, Planted::fifo }) {
            SCOPED_TRACE(std::string(c.file) + (kind == Planted::fifo ? " as a FIFO" : " as a link"));
            TemporaryLauncherHome home;
            // A data folder the player already had.
            fs::create_directories(home.data_dir());
            if (c.debug_qa)
                tervak::test::write_fixture_file(home.data_dir(), "state.json", R"({"debqa":true})");
            auto const outside = home.home() / ".bashrc";
            tervak::test::write_fixture_file(home.home(), ".bashrc", "the player's own\n");
            auto const planted = c.place(home);
            plant(kind, planted, outside);

            auto const run = host(home, c.command, c.arguments(home));
            ASSERT_NE(run.exit_code, -1) << "still waiting after a minute\n" << run.output;
            EXPECT_EQ(run.exit_code, 0) << run.output;
            EXPECT_TRUE(run.answer) << run.output;
            EXPECT_EQ(tervak::test::read_whole_file(outside), "the player's own\n");
            if (!c.record) {
                EXPECT_EQ(fs::symlink_status(planted).type(),
                    kind == Planted::fifo ? fs::file_type::fifo : fs::file_type::symlink);
                continue;
            }
            EXPECT_EQ(fs::symlink_status(c.record(home)).type(), fs::file_type::regular);
            EXPECT_FALSE(fs::exists(fs::symlink_status(planted)));
        }
    }
}

// The updater starts the new launcher to confirm that it runs; the mark is
// written beside its place and renamed there, and a FIFO at that temporary
// name would hold the new launcher, and with it the update, for good.
TEST(SpecialFiles, a_fifo_where_the_update_confirmation_is_written_holds_up_no_confirmation)
{
    TemporaryLauncherHome home;
    fs::copy_file(TERVAK_COMMAND_HOST, home.executable());
    auto const marker = home.data_dir() / "update-confirmed-7.marker";
    plant(Planted::fifo, home.data_dir() / "update-confirmed-7.part", {});

    auto const output = home.root() / "confirmation.log";
    auto const pid = tervak::test::start_program(
        { home.executable().string(), "--post-update", "--confirmation", marker.string() }, output);
    int const status = tervak::test::wait_for_exit(pid, std::chrono::minutes(1));
    if (status == -1)
        tervak::test::stop_program(pid);
    ASSERT_NE(status, -1) << "still waiting after a minute\n" << tervak::test::read_whole_file(output);
    EXPECT_EQ(status, 0) << tervak::test::read_whole_file(output);
    EXPECT_EQ(tervak::test::read_whole_file(marker), "confirmed");
}

// First-run setup removes the downloaded copy's data folder whole when the
// launcher made it, as its mark says. In a folder that others may write
// into, another user could put a mark there: the folder then counts as one
// the launcher did not make, and only the launcher's own files go.
TEST(SpecialFiles, a_data_folder_mark_that_another_user_put_there_has_only_the_launchers_files_removed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    constexpr char const* launchers_mark = "The Tervak launcher made this folder for its own files.\n";
    struct MarkCase {
        char const* mark;
        // What another user writes as the mark; none for the launcher's own.
        std::optional<std::string> planted;
        bool removed_whole;
    };
    MarkCase const cases[] = {
        { "another user's", "planted", false },
        { "another user's with the launcher's text", launchers_mark, false },
        { "the launcher's own", std::nullopt, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.mark);
        TemporaryLauncherHome home;
        tervak::test::write_fixture_file(home.exe_dir(), "Tervak.exe", "#!/bin/sh\nexit 0\n");
        fs::permissions(home.executable(), static_cast<fs::perms>(0755));
        if (c.planted) {
            // ~/Downloads/launcher of a player who shares the folder with a group.
            for (auto const& folder : { home.root(), home.exe_dir() })
                fs::permissions(folder, static_cast<fs::perms>(0755));
            fs::create_directories(home.data_dir());
            ASSERT_EQ(::chown(home.data_dir().c_str(), ::geteuid(), 4321), 0);
            ASSERT_EQ(::chmod(home.data_dir().c_str(), 02775), 0);
        }
        ASSERT_EQ(host(home, "set_close_action", { { "closeAction", "exit" } }).exit_code, 0);
        tervak::test::write_fixture_file(home.data_dir(), "private/notes.txt", "the player's notes");
        fs::permissions(home.data_dir() / "private", static_cast<fs::perms>(0755));
        auto const mark = home.data_dir() / ".tervak-data-folder";
        if (c.planted) {
            ASSERT_FALSE(fs::exists(mark));
            auto const log = home.root() / "planting.log";
            ASSERT_EQ(tervak::test::run_program(
                          { "/usr/bin/setpriv", "--reuid=4321", "--regid=4321", "--clear-groups", "/bin/sh",
                              "-c", "printf '%s' \"$1\" >\"$0\"", mark.string(), *c.planted },
                          log),
                0)
                << tervak::test::read_whole_file(log);
        }

        auto const run = host(home, "complete_initial_setup",
            { { "installDir", (home.root() / "Games").string() }, { "createShortcut", false } });
        ASSERT_EQ(run.exit_code, 0) << run.output;

        EXPECT_FALSE(fs::exists(home.data_dir() / "state.json"));
        EXPECT_EQ(fs::exists(home.data_dir()), !c.removed_whole);
        EXPECT_EQ(fs::exists(home.data_dir() / "private" / "notes.txt"), !c.removed_whole);
    }
}

} // namespace
