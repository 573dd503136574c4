/*
 * Checks how a program is recognised as a Windows one and how it is then started through Wine. The
 * path under test runs from the kind of a file, through the runner the environment names, to a
 * ProcessSpec rewritten for that runner, and ends in real starts where a shell script plays the
 * runner. The last tests work on plain values: the name of a running Wine process and an exit code
 * cut to one byte. Some tests change the current folder of the whole test process and set it back
 * themselves.
 */
#include "platform/running_processes.h"
#include "platform/windows_program.h"
#include "support/file_mode.h"
#include "support/temporary_launcher_home.h"
#include "support/windows_program_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <unistd.h>

using namespace tervak;
using namespace std::string_view_literals;
using platform::ProcessSpec;
using platform::ProgramKind;
using platform::WindowsProgramRunner;
namespace fs = std::filesystem;

namespace {

// Compared as a whole with the errors of both the spec and the start tests, so a change of wording
// in the platform layer has to be made here too.
std::string const need_wine = "Windows programs need Wine: install the wine package or set TERVAK_WINE";

fs::path write_program_script(fs::path const& path, std::string const& body)
{
    test::write_fixture_file(path.parent_path(), path.filename().string(), "#!/bin/sh\n" + body);
    // The execute bit is what makes the script count as a runner: a "wine" file written without
    // this step is passed over in the search test below.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

} // namespace

// A batch file is told by its extension alone, an executable by its bytes alone, and whatever
// cannot be read as either counts as native instead of giving an error.
TEST(WindowsProgramKind, is_told_by_the_name_of_a_batch_file_and_the_headers_of_an_executable)
{
    test::TemporaryFolder folder;
    auto const at = [&](std::string_view name, std::string const& bytes) {
        return test::write_fixture_file(folder.path(), name, bytes);
    };
    struct Row {
        fs::path file;
        ProgramKind expected;
    };
    // Split in two because a hex escape takes in every hex digit that follows: in one literal, the
    // E of ELF would become part of the escape.
    std::string elf = "\x7f"
                      "ELF";
    // Brings the file to 4 + 60 = 64 bytes, the size of a DOS header, so it is not turned down
    // merely for being short.
    elf.append(60, '\x02');
    // Names and contents are crossed on purpose: "no-extension" is an executable while
    // "script.exe" is not, and the empty "run.cmd" is still a batch file. "Start.BAT" shows that
    // case does not matter, and "bat" that a name without a dot has no extension. "cut.exe" keeps
    // 0x82 = 130 bytes, two past offset 0x80.
    std::vector<Row> rows {
        { at("game.exe", test::windows_executable_bytes()), ProgramKind::windows_executable },
        { at("far.exe", test::windows_executable_bytes(0x1000)), ProgramKind::windows_executable },
        { at("no-extension", test::windows_executable_bytes()), ProgramKind::windows_executable },
        { at("dos.exe", test::windows_executable_bytes(0x80, "NE\0\0"sv)), ProgramKind::native },
        { at("cut.exe", test::windows_executable_bytes().substr(0, 0x82)), ProgramKind::native },
        { at("mz-only.exe", "MZ"), ProgramKind::native },
        { at("elf.exe", elf), ProgramKind::native },
        { at("script.exe", "#!/bin/sh\nexit 0\n"), ProgramKind::native },
        { at("Start.BAT", "@echo off\r\n"), ProgramKind::batch_file },
        { at("run.cmd", ""), ProgramKind::batch_file },
        { at("bat", "@echo off\r\n"), ProgramKind::native },
        { at("empty.exe", ""), ProgramKind::native },
        { folder.path() / "missing.exe", ProgramKind::native },
        { folder.path() / "folder.exe", ProgramKind::native },
    };
    // Making the folder after its row is fine, as a row holds just the path and nothing looks at
    // the disk before the loop below.
    fs::create_directory(folder.path() / "folder.exe");
    // The superuser reads a file without permissions all the same.
    if (::geteuid() != 0) {
        auto const locked = at("locked.exe", test::windows_executable_bytes());
        fs::permissions(locked, fs::perms::none);
        rows.push_back({ locked, ProgramKind::native });
    }
    for (auto const& row : rows)
        EXPECT_EQ(platform::program_kind_of(row.file), row.expected) << row.file.filename();
}

// TERVAK_WINE decides whenever it is set, even to an empty or unusable value; the search for
// "wine" on PATH happens when it is unset.
TEST(WindowsProgramRunner, is_tervak_wine_else_wine_on_the_path_always_as_an_absolute_path)
{
    test::TemporaryFolder folder;
    test::ScopedEnvironment environment;
    auto const wine = write_program_script(folder.path() / "bin" / "wine", "exit 0\n");
    auto const other = write_program_script(folder.path() / "bin" / "other-wine", "exit 0\n");
    // This file without an execute bit and the folder named "wine" below are decoys. With PATH
    // "folder:plain:bin" both come before the real script, and the search has to step over them.
    test::write_fixture_file(folder.path() / "plain", "wine", "not runnable");
    fs::create_directories(folder.path() / "folder" / "wine");
    auto const old_folder = fs::current_path();
    // The rows use relative entries such as "bin", which are resolved against the current folder,
    // while the expected paths are absolute.
    fs::current_path(folder.path());

    // An unset TERVAK_WINE and an empty one are different cases, which is why the field is an
    // optional: with PATH "bin" the first finds wine and the second finds no runner.
    struct Row {
        std::optional<std::string> tervak_wine;
        std::string path;
        std::optional<fs::path> expected;
    };
    // "bin/other-wine" is found with an empty PATH, so a value with a slash is taken as a path and
    // not searched for. "missing-wine" gives no runner although bin holds a usable wine: there is
    // no falling back.
    std::vector<Row> const rows {
        { std::nullopt, "folder:plain:bin", wine },
        { std::nullopt, (folder.path() / "plain").string(), std::nullopt }, { other.string(), "bin", other },
        { "other-wine", "/nowhere:bin", other }, { "bin/other-wine", "", other },
        { "missing-wine", "bin", std::nullopt }, { "", "bin", std::nullopt }, // turned off
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.tervak_wine.value_or("(unset)") + " / " + row.path);
        if (row.tervak_wine)
            environment.set("TERVAK_WINE", *row.tervak_wine);
        else
            environment.unset("TERVAK_WINE");
        environment.set("PATH", row.path);
        EXPECT_EQ(platform::find_windows_program_runner().program, row.expected);
    }
    // Later tests in the same process would otherwise start out in this test's temporary folder.
    fs::current_path(old_folder);
}

TEST(WindowsProgramSpec, windows_programs_go_through_the_runner_with_everything_else_kept)
{
    test::TemporaryFolder folder;
    auto const game = test::write_windows_executable(folder.path(), "Game Folder/Game.exe");
    auto const batch = test::write_fixture_file(folder.path(), "Start.bat", "@echo off\r\n");
    auto const native = write_program_script(folder.path() / "native", "exit 0\n");
    WindowsProgramRunner const runner { "/opt/wine/bin/wine" };
    fs::path const prefix = "/data/launcher/wine-prefix";

    // Fills the fields that the rewriting should carry over with values that differ from one
    // another, plus a WINEPREFIX that it should replace, so that a dropped or mixed-up field shows
    // in the loop.
    auto const with = [](fs::path program, std::vector<std::string> arguments) {
        return ProcessSpec { .program = std::move(program),
            .arguments = std::move(arguments),
            .working_folder = "/games",
            .extra_environment = { { "TERVAK_USER_ID", "7" }, { "WINEPREFIX", "/elsewhere" } },
            .output = platform::OutputHandling::inherit,
            .session = platform::SessionHandling::own_session };
    };
    struct Row {
        ProcessSpec given;
        std::vector<std::string> expected_arguments;
    };
    // The original program moves into the arguments. A batch file gets "cmd /c" put before it, a
    // given cmd.exe becomes "cmd" with its own "/C" untouched, and msiexec stays a bare name
    // instead of being turned into a path.
    std::vector<Row> const rows {
        { with(game, { "-UserId=7" }), { game.string(), "-UserId=7" } },
        { with(batch, { "-UserId=7" }), { "cmd", "/c", batch.string(), "-UserId=7" } },
        { with("cmd.exe", { "/C", batch.string(), "-UserId=7" }),
            { "cmd", "/C", batch.string(), "-UserId=7" } },
        { with("msiexec", { "/i", "/d/setup.msi" }), { "msiexec", "/i", "/d/setup.msi" } },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.given.program);
        auto const spec = platform::windows_program_spec(row.given, runner, prefix);
        ASSERT_TRUE(spec) << spec.error();
        EXPECT_EQ(spec->program, "/opt/wine/bin/wine");
        EXPECT_EQ(spec->arguments, row.expected_arguments);
        EXPECT_EQ(spec->working_folder, fs::path("/games"));
        // The whole list is compared, so the runner's prefix has to take the place of
        // "/elsewhere"; a second WINEPREFIX entry added behind it would fail here.
        EXPECT_EQ(spec->extra_environment,
            (std::vector<std::pair<std::string, std::string>> {
                { "TERVAK_USER_ID", "7" }, { "WINEPREFIX", prefix.string() } }));
        EXPECT_EQ(spec->output, platform::OutputHandling::inherit);
        EXPECT_EQ(spec->session, platform::SessionHandling::own_session);

        // The same specs with an empty runner fail while the spec is being made, before any
        // process is started.
        EXPECT_EQ(platform::windows_program_spec(row.given, {}, prefix), failure(need_wine));
    }

    // A native program, and a bare name the system looks up, start as they are.
    for (auto const& program : { native, fs::path("sleep") }) {
        auto const spec = platform::windows_program_spec(with(program, { "1" }), runner, prefix);
        ASSERT_TRUE(spec);
        EXPECT_EQ(spec->program, program);
        EXPECT_EQ(spec->arguments, (std::vector<std::string> { "1" }));
        // The last pair is WINEPREFIX, which keeps the caller's value because a native program has
        // nothing to do with the runner's prefix.
        EXPECT_EQ(spec->extra_environment.back().second, "/elsewhere");
        EXPECT_TRUE(platform::windows_program_spec(with(program, {}), {}, prefix));
    }
}

TEST(WindowsProgramSpec, a_relative_windows_program_reaches_the_runner_as_an_absolute_path)
{
    test::TemporaryFolder folder;
    test::write_windows_executable(folder.path(), "sub/Game.exe");
    auto const old_folder = fs::current_path();
    fs::current_path(folder.path());
    auto const spec = platform::windows_program_spec({ .program = "sub/Game.exe" }, { "/w" }, "/p");
    // Changed back before the assertion, because a failing ASSERT_TRUE leaves the test at once and
    // would skip the step.
    fs::current_path(old_folder);
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->arguments, (std::vector<std::string> { (folder.path() / "sub/Game.exe").string() }));
}

// The command is not tied to a runner yet: it names the bare msiexec, which windows_program_spec
// later turns into the runner's first argument.
TEST(WindowsProgramSpec, the_msi_package_goes_to_msiexec_with_a_quiet_install_that_outlives_the_launcher)
{
    auto const spec = platform::msi_package_command("/data/downloads/tervak-launcher-setup-2.9.0.msi");
    EXPECT_EQ(spec.program, "msiexec");
    EXPECT_EQ(spec.arguments,
        (std::vector<std::string> {
            "/i", "/data/downloads/tervak-launcher-setup-2.9.0.msi", "/qn", "/norestart" }));
    EXPECT_EQ(spec.working_folder, std::nullopt) << "the launcher's own";
    EXPECT_TRUE(spec.extra_environment.empty());
    EXPECT_EQ(spec.output, platform::OutputHandling::inherit);
    EXPECT_EQ(spec.session, platform::SessionHandling::own_session);
}

// With a runner the two variables are ignored although both are set. Without one, SystemRoot wins
// over WINDIR, System32 is added to it, and with neither there is no folder.
TEST(WindowsSystemFolder, is_the_runners_prefix_while_there_is_a_runner_else_the_windows_variables)
{
    test::TemporaryLauncherHome home;
    home.environment().set("SystemRoot", "/win");
    home.environment().set("WINDIR", "/windir");
    EXPECT_EQ(platform::windows_system_folder({ "/usr/bin/wine" }),
        home.data_dir() / "wine-prefix" / "drive_c" / "windows" / "system32");
    EXPECT_EQ(platform::windows_system_folder({}), fs::path("/win/System32"));
    home.environment().unset("SystemRoot");
    EXPECT_EQ(platform::windows_system_folder({}), fs::path("/windir/System32"));
    home.environment().unset("WINDIR");
    EXPECT_EQ(platform::windows_system_folder({}), std::nullopt);
    EXPECT_FALSE(fs::exists(home.data_dir())) << "nothing is made";
}

// The recording runner writes its arguments, working folder, prefix and
// process id, then exits with the code in "<itself>.code".
TEST(WindowsProgramStart, runs_the_runner_in_a_prefix_made_on_first_use_and_watches_the_runners_process)
{
    test::TemporaryLauncherHome home;
    // $0 is the script's own path, so it writes wine.record and reads wine.code beside itself. The
    // braces send the output of all four commands to one file, and $$ is the id of the shell,
    // which is the started process itself. Keeping the exit code in a file lets the test change it
    // without a new script.
    auto const runner_path = write_program_script(home.root() / "wine",
        "{ printf 'arg=%s\\n' \"$@\"; echo \"cwd=$(pwd)\"; echo \"prefix=$WINEPREFIX\"; echo \"pid=$$\"; } "
        "> \"$0.record\"\nexit $(cat \"$0.code\")\n");
    test::write_fixture_file(home.root(), "wine.code", "3");
    // The starts below name no runner, so the script has to be put in place for them first.
    test::ScopedWindowsProgramRunner const installed(WindowsProgramRunner { runner_path });
    auto const game = test::write_windows_executable(home.root(), "game/Game.exe");

    auto started = platform::system_process_runner().start(
        { .program = game, .arguments = { "-UserId=7" }, .working_folder = game.parent_path() });
    ASSERT_TRUE(started) << started.error();
    auto const ended = (*started)->wait_at_most(std::chrono::seconds(20));
    // The wait gives a result with an optional inside; both levels have to hold something before
    // **ended may be read.
    ASSERT_TRUE(ended && *ended);
    EXPECT_EQ(**ended, (platform::ExitStatus { 3, std::nullopt })) << "the runner's own exit";

    auto const prefix = home.data_dir() / "wine-prefix";
    // Read after the wait, when the script has finished writing. The process id at the end proves
    // that the handle belongs to the runner and not to some process in between.
    EXPECT_EQ(test::read_whole_file(runner_path.string() + ".record"),
        "arg=" + game.string() + "\narg=-UserId=7\ncwd=" + game.parent_path().string()
            + "\nprefix=" + prefix.string() + "\npid=" + std::to_string((*started)->id()) + "\n");
    // The start made the prefix, open to its owner alone.
    EXPECT_EQ(test::mode_of(prefix), 0700u);

    // Captured output works through the runner as well.
    test::write_fixture_file(home.root(), "wine.code", "0");
    auto const ran = platform::system_process_runner().run(
        { .program = game, .output = platform::OutputHandling::capture });
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->status.code, 0);
}

// Covers the four forms that need a runner: an executable, a batch file, cmd.exe and the installer
// package. setup.msi is not created, so the error has to come from the lack of a runner and not
// from a failed look at the file.
TEST(WindowsProgramStart, without_a_runner_a_windows_program_fails_and_a_native_one_still_starts)
{
    test::TemporaryLauncherHome home;
    auto const game = test::write_windows_executable(home.root(), "Game.exe");
    auto const batch = test::write_fixture_file(home.root(), "Run.cmd", "@echo off\r\n");
    for (auto const& spec : { ProcessSpec { .program = game }, ProcessSpec { .program = batch },
             ProcessSpec { .program = "cmd.exe", .arguments = { "/C", batch.string() } },
             platform::msi_package_command(home.root() / "setup.msi") }) {
        SCOPED_TRACE(spec.program);
        auto const started = platform::system_process_runner().start(spec);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), need_wine);
        EXPECT_EQ(platform::system_process_runner().run(spec), failure(need_wine));
    }
    // A start that fails for want of a runner must not leave a prefix behind.
    EXPECT_FALSE(fs::exists(home.data_dir() / "wine-prefix"));
    auto const ran = platform::system_process_runner().run({ .program = "/bin/true" });
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->status.code, 0);
}

TEST(WindowsImageName, a_wine_process_is_named_after_the_program_it_runs)
{
    // A command line holds its arguments with a zero byte after each. The rows need the sv suffix
    // for that: built from a plain pointer, the view would end at the first zero.
    struct Row {
        std::optional<std::string_view> exe;
        std::string_view cmdline;
        std::optional<std::string> expected;
        bool needs_cmdline = true;
    };
    // Leading loaders are skipped, then the folders are cut off. In the preloader row the first
    // two arguments are loaders, and the third, Z:\g\Game.exe, gives Game.exe. When nothing
    // follows the loader, as in "/usr/bin/wine", its own name is the answer.
    std::vector<Row> const rows {
        // Started as "wine <program>": the loader stays in front of it.
        { "/usr/lib/wine/wine64"sv,
            "/usr/lib/wine/wine64\0/games/Tervak/Tervak-Win64-Shipping.exe\0-Auth=x\0"sv,
            "Tervak-Win64-Shipping.exe" },
        { "/usr/lib/wine/wine64-preloader"sv,
            "/usr/lib/wine/wine64-preloader\0/usr/lib/wine/wine64\0Z:\\g\\Game.exe\0"sv, "Game.exe" },
        // Started by Wine itself: its Windows path comes first.
        { "/usr/lib/wine/wine64"sv, "C:\\windows\\system32\\wineboot.exe\0--init\0"sv, "wineboot.exe" },
        { "/usr/bin/wine"sv, "/usr/bin/wine\0"sv, "wine" },
        { std::nullopt, "Z:\\games\\Tervak.exe\0"sv, "Tervak.exe" },
        // Anything else keeps its executable's own name.
        { "/usr/bin/wineserver"sv, "wineserver\0"sv, "wineserver", false },
        { "/opt/game/Tervak.exe"sv, "C:\\other.exe\0"sv, "Tervak.exe", false },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(std::string(row.cmdline.substr(0, row.cmdline.find('\0'))));
        EXPECT_EQ(platform::image_name_from(row.exe, row.cmdline), row.expected);
        // False means the executable's path settles the name by itself; the row with C:\other.exe
        // shows that the command line then has no say.
        EXPECT_EQ(platform::image_name_needs_cmdline(row.exe), row.needs_cmdline);
    }
}

// Unix passes on just the low byte of an exit code: 1638 = 6 * 256 + 102 arrives as 102. A status
// of 358 has the same low byte but is itself larger than a byte, so it was not cut and does not
// match. A status without a code matches nothing, not even 0.
TEST(WindowsExitCode, a_code_cut_to_its_low_byte_still_matches)
{
    struct Row {
        platform::ExitStatus status;
        unsigned code;
        bool expected;
    };
    std::vector<Row> const rows {
        { { 0, std::nullopt }, 0, true },
        { { 102, std::nullopt }, 1638, true },
        { { 1638, std::nullopt }, 1638, true },
        { { 1, std::nullopt }, 1638, false },
        { { 358, std::nullopt }, 1638, false },
        { { 102, std::nullopt }, 0, false },
        { { std::nullopt, 9 }, 0, false },
    };
    for (auto const& row : rows) {
        EXPECT_EQ(platform::exit_code_matches(row.status, row.code), row.expected)
            << row.status.code.value_or(-1) << " for " << row.code;
    }
}
