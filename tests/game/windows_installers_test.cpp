/*
 * Checks how the component installers and the DirectX lookup behave with and without a
 * Windows-program runner. The fixture supplies a launcher home, a scratch folder and a fake wine
 * in it, which takes effect once a test puts a runner with its path in scope. Tests of single
 * installers set the fake's exit code, run an installer, then compare the outcome with the
 * recorded arguments and environment. The last test replaces the fake with a shell script that
 * fills the prefix, and runs the whole components stage against it.
 */
#include "core/persisted_state_store.h"
#include "game/components_stage.h"
#include "game/launch_fakes.h"
#include "game/prerequisite_components.h"
#include "game/progress_fakes.h"
#include "support/temporary_folder.h"
#include "support/temporary_launcher_home.h"
#include "support/windows_program_fixtures.h"

#include <gtest/gtest.h>

// The VC++ and DirectX installers are Windows programs: where Wine runs them,
// they start through the Windows-program runner and DirectX is looked for in
// the runner's prefix.
namespace tervak::game {
namespace {

using namespace std::chrono_literals;
using test::ComponentFlagsCleared;
using test::FakeProgram;
using test::RecordingEmitter;

// Shared ending of both start failures; each installer puts "Unable to start", its own name and a
// colon in front.
std::string const need_wine = "Windows programs need Wine: install the wine package or set TERVAK_WINE";

class WindowsInstallersTest : public ::testing::Test {
protected:
    // The folder the installers must receive as WINEPREFIX; it lies in the launcher's data folder,
    // so each temporary home brings its own.
    std::filesystem::path prefix() const { return m_home.data_dir() / "wine-prefix"; }
    std::filesystem::path prefix_system_folder() const
    {
        return prefix() / "drive_c" / "windows" / "system32";
    }

    // Polling every 5 ms lets a run notice the fake's exit quickly; the other waits keep their
    // defaults.
    InstallerWaits fast_waits() const { return { .poll_interval = 5ms }; }

    test::TemporaryLauncherHome m_home;
    test::TemporaryFolder m_folder;
    // Must stay below m_folder: members are initialised in declaration order, and this path is
    // built from that folder.
    FakeProgram const m_wine { m_folder.path() / "bin" / "wine" };
    ComponentFlagsCleared m_flags;
};

TEST_F(WindowsInstallersTest, both_installers_start_through_the_runner_and_end_with_it)
{
    test::ScopedWindowsProgramRunner const runner(platform::WindowsProgramRunner { m_wine.path() });
    auto const visual_cpp = test::write_windows_executable(m_folder.path(), "game/vc_redist.x64.exe");
    auto const directx = test::write_windows_executable(m_folder.path(), "downloads/dxwebsetup.exe");

    m_wine.behave({ .exit_code = 0 });
    EXPECT_EQ(run_installer({ visual_cpp, { "/install", "/quiet", "/norestart" } }, visual_cpp_label,
                  platform::system_process_runner(), fast_waits()),
        InstallerOutcome::finished);
    auto seen = m_wine.record();
    // The runner comes first, then the installer's full path, then the installer's own arguments
    // in unchanged order.
    EXPECT_EQ(seen.argv,
        (std::vector<std::string> {
            m_wine.path().string(), visual_cpp.string(), "/install", "/quiet", "/norestart" }));
    EXPECT_EQ(seen.environment.at("WINEPREFIX"), prefix().string());

    m_wine.behave({ .exit_code = 0 });
    EXPECT_EQ(run_installer_elevated(directx, platform::system_process_runner(), fast_waits()),
        InstallerOutcome::finished);
    seen = m_wine.record();
    // The elevated start supplies /Q by itself, as the call passes no arguments. The installer's
    // path arrives twice, as an argument and in TERVAK_INSTALLER_PATH.
    EXPECT_EQ(seen.argv, (std::vector<std::string> { m_wine.path().string(), directx.string(), "/Q" }));
    EXPECT_EQ(seen.environment.at("TERVAK_INSTALLER_PATH"), directx.string());
    EXPECT_EQ(seen.environment.at("WINEPREFIX"), prefix().string());

    // The runner's exit is the installer's; Wine cuts 1638 to its low byte.
    m_wine.behave({ .exit_code = 1638 % 256 });
    // 1638 is 6 * 256 + 102, so the fake exits with 102, and that too must count as finished.
    EXPECT_EQ(
        run_installer({ visual_cpp, {} }, visual_cpp_label, platform::system_process_runner(), fast_waits()),
        InstallerOutcome::finished);
    m_wine.behave({ .exit_code = 5 });
    EXPECT_EQ(
        run_installer({ visual_cpp, {} }, visual_cpp_label, platform::system_process_runner(), fast_waits()),
        failure("Visual C++ Redistributable exited with code 5"));
    m_wine.behave({ .exit_code = 6 });
    EXPECT_EQ(run_installer_elevated(directx, platform::system_process_runner(), fast_waits()),
        failure("DirectX End-User Runtime exited with code 6"));
}

TEST_F(WindowsInstallersTest, without_a_runner_each_installer_says_that_wine_is_needed)
{
    auto const visual_cpp = test::write_windows_executable(m_folder.path(), "vc_redist.x64.exe");
    auto const directx = test::write_windows_executable(m_folder.path(), "dxwebsetup.exe");
    // No runner is put in scope here, so the start fails before any process exists; the fake wine
    // on disk must stay untouched.
    EXPECT_EQ(
        run_installer({ visual_cpp, {} }, visual_cpp_label, platform::system_process_runner(), fast_waits()),
        failure("Unable to start Visual C++ Redistributable: " + need_wine));
    EXPECT_EQ(run_installer_elevated(directx, platform::system_process_runner(), fast_waits()),
        failure("Unable to start DirectX End-User Runtime: " + need_wine));
    EXPECT_FALSE(m_wine.has_run());
}

TEST_F(WindowsInstallersTest, directx_is_looked_for_in_the_runners_prefix_and_not_below_system_root)
{
    test::TemporaryFolder windows;
    // The files hold just the text "dll", so finding them by name is enough for the lookup.
    for (auto const name : directx_runtime_files)
        test::write_fixture_file(windows.path() / "System32", name, "dll");
    m_home.environment().set("SystemRoot", windows.path().string());
    EXPECT_TRUE(directx_runtime_installed()) << "no runner: SystemRoot";

    test::ScopedWindowsProgramRunner const runner(platform::WindowsProgramRunner { m_wine.path() });
    // SystemRoot still points at the complete set of files, so a false answer shows that a runner
    // switches the lookup to its prefix.
    EXPECT_FALSE(directx_runtime_installed()) << "an empty prefix";
    for (auto const name : directx_runtime_files)
        test::write_fixture_file(prefix_system_folder(), name, "dll");
    EXPECT_TRUE(directx_runtime_installed());
}

// Wine's first run fills its prefix with Wine's own DirectX; when that run was
// the Visual C++ installer's, the stage sees DirectX present afterwards and
// neither downloads nor runs the DirectX installer.
TEST_F(WindowsInstallersTest, a_prefix_made_by_the_visual_cpp_run_counts_as_directx_present)
{
    auto const runner_path = m_folder.path() / "first-run" / "wine";
    // "$@" leaves out the script's own name, so the record starts with the installer's path, one
    // argument per line. The single > rewrites the record on each run, so a later DirectX run
    // would replace what is compared below.
    std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.record\"\n"
                         "mkdir -p \"$WINEPREFIX/drive_c/windows/system32\"\n";
    for (auto const name : directx_runtime_files)
        script.append("touch \"$WINEPREFIX/drive_c/windows/system32/").append(name).append("\"\n");
    test::write_fixture_file(runner_path.parent_path(), "wine", script);
    // The fixture is written as a plain text file; it needs the execute permission to be started
    // as a program.
    std::filesystem::permissions(runner_path, std::filesystem::perms::owner_all);
    test::ScopedWindowsProgramRunner const runner(platform::WindowsProgramRunner { runner_path });

    test::TemporaryFolder game;
    auto const visual_cpp = test::write_windows_executable(game.path(), visual_cpp_installer_path);
    RecordingEmitter emitter;
    auto state = core::default_persisted_state();
    // Nothing listens on port 1: a DirectX download would fail the stage.
    ComponentsStageServices const services {
        .emitter = emitter, .directx_source = { "https://127.0.0.1:1" }, .waits = fast_waits()
    };
    auto const done
        = install_prerequisite_components(services, ProgressWorkflow::install, state, game.path(), "7");
    ASSERT_TRUE(done) << done.error();

    EXPECT_EQ(test::read_whole_file(runner_path.string() + ".record"),
        visual_cpp.string() + "\n/install\n/quiet\n/norestart\n");
    // Stops the test here on a different count, since the next line reads index 1.
    ASSERT_EQ(emitter.payloads().size(), 2u);
    EXPECT_EQ(emitter.payloads()[1]["message"], "Дополнительные компоненты уже установлены");
    // Read back from the store, not from the local state, to show that the stage saved the version
    // it was given.
    EXPECT_EQ(core::load_persisted_state()->prerequisites_installed_for, "7");
    EXPECT_FALSE(std::filesystem::exists(m_home.data_dir() / "downloads" / "dxwebsetup.exe"));
}

} // namespace
} // namespace tervak::game
