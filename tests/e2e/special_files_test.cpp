// A FIFO where the launcher reads one of its files: the reader answers at
// once, with its own failure text or as the file's own rules say, and never
// waits for a writer that does not come.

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

} // namespace
