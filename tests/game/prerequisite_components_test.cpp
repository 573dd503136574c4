/*
 * Exercises the search for the DirectX files, the start, polling and ending of installer
 * processes, and the saving and reporting of the component step. Installer tests use two kinds of
 * child: a FakeProgram started through the system process runner, where real arguments,
 * environment and process ids matter, and a ScriptedRunner, whose exit status or failure the test
 * sets. The plain and the elevated run share their outcomes but part on a skip: the first ends its
 * child, the second leaves it alive. Tests ask for a skip through the process-wide
 * SKIP_COMPONENTS_REQUESTED and do not put it back themselves.
 */
#include "game/prerequisite_components.h"

#include "core/persisted_state_store.h"
#include "game/launch_fakes.h"
#include "game/progress_fakes.h"
#include "support/fault_injecting_file_system.h"
#include "support/temporary_folder.h"
#include "support/temporary_launcher_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

namespace tervak::game {
namespace {

using namespace std::chrono_literals;
using test::ComponentFlagsCleared;
using test::FakeProgram;
using test::process_is_alive;
using test::RecordingEmitter;
using test::ScriptedRunner;
using ::testing::HasSubstr;

// A Windows folder whose System32 holds every DirectX file.
std::filesystem::path make_windows_folder(std::filesystem::path const& root)
{
    for (auto const name : directx_runtime_files)
        test::write_fixture_file(root / "System32", name, "dll");
    // The folder handed back is the Windows folder and not System32, because that is what
    // SystemRoot and WINDIR have to name.
    return root;
}

TEST(DirectxRuntime, counts_as_installed_only_when_all_seven_files_are_regular_files)
{
    test::TemporaryFolder const folder;
    test::ScopedEnvironment environment;
    test::ScopedWindowsProgramRunner const no_runner; // Wine on this machine would change the folder
    environment.set("SystemRoot", make_windows_folder(folder.path() / "Windows").string());
    // With WINDIR gone, a true answer can come only from the folder that SystemRoot names.
    environment.unset("WINDIR");
    EXPECT_TRUE(directx_runtime_installed());

    // Each pass spoils one file and then puts it back, so the other six are in place whenever the
    // answer is read. Without the restore at the end, a false answer in a later pass could still
    // come from an earlier file.
    for (auto const name : directx_runtime_files) {
        auto const file = folder.path() / "Windows" / "System32" / name;
        std::filesystem::remove(file);
        EXPECT_FALSE(directx_runtime_installed()) << name << " missing";
        // A folder of the same name exists on disk, so a check for mere existence would accept it.
        std::filesystem::create_directory(file);
        EXPECT_FALSE(directx_runtime_installed()) << name << " a folder";
        std::filesystem::remove(file);
        test::write_fixture_file(file.parent_path(), name, "dll");
    }
}

TEST(DirectxRuntime, is_looked_for_below_windir_when_system_root_is_not_set)
{
    test::TemporaryFolder const folder;
    test::ScopedEnvironment environment;
    test::ScopedWindowsProgramRunner const no_runner; // Wine on this machine would change the folder
    environment.unset("SystemRoot");
    environment.set("WINDIR", make_windows_folder(folder.path() / "Win").string());
    EXPECT_TRUE(directx_runtime_installed());

    // This folder is never created, while WINDIR still names a complete one. Falling back to
    // WINDIR after a failed look below SystemRoot would therefore answer true.
    environment.set("SystemRoot", (folder.path() / "empty").string());
    EXPECT_FALSE(directx_runtime_installed()) << "SystemRoot wins over WINDIR";
}

TEST(DirectxRuntime, neither_variable_set_answers_false_without_touching_the_disk)
{
    test::ScopedEnvironment environment;
    test::ScopedWindowsProgramRunner const no_runner; // Wine on this machine would change the folder
    environment.unset("SystemRoot");
    environment.unset("WINDIR");
    // No fault is set up here; the file system serves as a witness, and its empty journal shows
    // that no operation went through it.
    platform::FaultInjectingFileSystem files;
    EXPECT_FALSE(directx_runtime_installed(files));
    EXPECT_TRUE(files.journal().empty());
}

// Gives each installer test its own folder and fake program. The program's path lies inside
// m_folder, so the folder has to be declared before it.
class InstallerRunTest : public ::testing::Test {
protected:
    // Only the interval between polls is shortened; the other waits keep their defaults, and a
    // test that needs another limit changes its own copy.
    InstallerWaits fast_waits() const { return { .poll_interval = 10ms }; }

    test::TemporaryFolder m_folder;
    FakeProgram const m_installer { m_folder.path() / "installer.exe" };
    ComponentFlagsCleared m_flags;
};

TEST_F(InstallerRunTest, exit_code_zero_finishes_and_another_code_fails_with_the_label)
{
    m_installer.behave({ .exit_code = 0 });
    EXPECT_EQ(run_installer({ m_installer.path(), { "/install", "/quiet", "/norestart" } }, visual_cpp_label,
                  platform::system_process_runner(), fast_waits()),
        InstallerOutcome::finished);
    EXPECT_EQ(
        m_installer.record().arguments(), (std::vector<std::string> { "/install", "/quiet", "/norestart" }));

    // The same program is given a new exit code, so the second run differs from the first in that
    // code and in its empty argument list.
    m_installer.behave({ .exit_code = 1 });
    EXPECT_EQ(run_installer({ m_installer.path(), {} }, visual_cpp_label, platform::system_process_runner(),
                  fast_waits()),
        failure("Visual C++ Redistributable exited with code 1"));
}

// Linux exit codes end at 255, so 1638 and a signal come from a scripted child.
TEST_F(InstallerRunTest, code_1638_counts_as_finished_and_a_signal_as_a_failure)
{
    ScriptedRunner runner;
    // The same child script serves all four runs below; only its status changes between them.
    runner.child.polls_until_exit = 2;
    runner.child.status = { .code = 1638, .signal = std::nullopt };
    EXPECT_EQ(
        run_installer({ "vc.exe", {} }, visual_cpp_label, runner, fast_waits()), InstallerOutcome::finished);
    EXPECT_EQ(run_installer_elevated("dx.exe", runner, fast_waits()), InstallerOutcome::finished);
    // One below the accepted code is a failure again, so 1638 is not simply part of a range that
    // starts lower.
    runner.child.status = { .code = 1637, .signal = std::nullopt };
    EXPECT_EQ(run_installer({ "vc.exe", {} }, visual_cpp_label, runner, fast_waits()),
        failure("Visual C++ Redistributable exited with code 1637"));
    // A child ended by a signal has no exit code, and the failure text then names the signal
    // instead.
    runner.child.status = { .code = std::nullopt, .signal = 9 };
    EXPECT_EQ(run_installer_elevated("dx.exe", runner, fast_waits()),
        failure("DirectX End-User Runtime was ended by signal 9"));
    // The list grows over all runs of this runner: two that finished, one with code 1637 and one
    // with signal 9. The assertion stops the test before the index below could reach into an empty
    // list.
    ASSERT_EQ(runner.started.size(), 4u);
    EXPECT_EQ(runner.started[0].output, platform::OutputHandling::discard) << "no console window";
}

TEST_F(InstallerRunTest, an_installer_that_ends_while_it_is_waited_for_costs_no_poll_interval)
{
    ScriptedRunner runner;
    runner.child.polls_until_exit = 1; // still running when first asked, ended right after
    test::FakeTime time;
    // The fake clock records a sleep instead of spending it, so one interval slept through would
    // show up as a 200 ms entry.
    InstallerWaits const waits { .poll_interval = 200ms, .timing = time.timing() };

    EXPECT_EQ(run_installer({ "vc.exe", {} }, visual_cpp_label, runner, waits), InstallerOutcome::finished);
    EXPECT_EQ(run_installer_elevated("dx.exe", runner, waits), InstallerOutcome::finished);

    // The wait ended with the child, not with an interval slept through.
    EXPECT_TRUE(time.sleeps().empty());
}

TEST_F(InstallerRunTest, start_and_check_failures_name_the_component)
{
    // This path does not exist, so the start itself fails and the system's text follows the label.
    EXPECT_EQ(run_installer({ m_folder.path() / "missing.exe", {} }, visual_cpp_label),
        failure("Unable to start Visual C++ Redistributable: No such file or directory (os error 2)"));
    ScriptedRunner runner;
    // The child starts, but asking for its state fails. That gives "Unable to check", which keeps
    // it apart from the "Unable to start" of a child that never ran.
    runner.child.wait_failure = "No child processes (os error 10)";
    EXPECT_EQ(run_installer({ "vc.exe", {} }, visual_cpp_label, runner, fast_waits()),
        failure("Unable to check Visual C++ Redistributable: No child processes (os error 10)"));
    EXPECT_EQ(run_installer_elevated("dx.exe", runner, fast_waits()),
        failure("Unable to check DirectX End-User Runtime: No child processes (os error 10)"));
    // The wait failure is still set, but it is never reached: a failed start returns first with
    // its own text.
    runner.start_failure = "Permission denied (os error 13)";
    EXPECT_EQ(run_installer_elevated("dx.exe", runner, fast_waits()),
        failure("Unable to start DirectX End-User Runtime: Permission denied (os error 13)"));
}

TEST_F(InstallerRunTest, a_skip_requested_before_the_start_ends_the_installer_in_the_first_pass)
{
    SKIP_COMPONENTS_REQUESTED.store(true);
    ScriptedRunner runner;
    // Without a number of polls the child has no end of its own, so it is the skip that has to end
    // the run.
    runner.child.polls_until_exit = std::nullopt;
    test::FakeTime time;
    EXPECT_EQ(run_installer({ "vc.exe", {} }, visual_cpp_label, runner, { .timing = time.timing() }),
        InstallerOutcome::skipped);
    // An early skip does not prevent the start; the installer is started once and then killed,
    // before any sleep.
    EXPECT_EQ(runner.started.size(), 1u);
    EXPECT_TRUE(*runner.child.killed);
    EXPECT_TRUE(time.sleeps().empty());
}

TEST_F(InstallerRunTest, a_skip_while_the_installer_runs_terminates_it_and_waits_for_its_end)
{
    m_installer.behave({ .sleep_ms = 60000 });
    // run_installer blocks this thread until it has an outcome, so the skip has to come from
    // another one. The record is fetched before the flag is set, and its content is not needed
    // here.
    std::thread skip([&] {
        m_installer.record();
        SKIP_COMPONENTS_REQUESTED.store(true);
    });
    auto const outcome = run_installer(
        { m_installer.path(), {} }, visual_cpp_label, platform::system_process_runner(), fast_waits());
    // The thread uses the fixture by reference and must end before the test does; destroying a
    // std::thread that is still joinable terminates the program.
    skip.join();
    EXPECT_EQ(outcome, InstallerOutcome::skipped);
    // A process that was killed but not waited for keeps its /proc entry as a zombie. The missing
    // entry therefore shows both that it ended and that its status was collected.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(m_installer.record().pid)))
        << "ended and reaped";
}

TEST_F(InstallerRunTest, the_elevated_run_hands_the_path_over_only_through_the_environment)
{
    // Quotes, command substitutions and spaces in the path change nothing.
    FakeProgram const installer(m_folder.path() / "dx \"web\" $(touch injected) `touch injected` setup.exe");
    installer.behave({ .exit_code = 0 });
    EXPECT_EQ(run_installer_elevated(installer.path(), platform::system_process_runner(), fast_waits()),
        InstallerOutcome::finished);
    auto const seen = installer.record();
    // The whole path arrives as one argument. Had a shell split it at the spaces or evaluated it,
    // argv would differ.
    EXPECT_EQ(seen.argv, (std::vector<std::string> { installer.path().string(), "/Q" }));
    EXPECT_EQ(seen.environment.at("TERVAK_INSTALLER_PATH"), installer.path().string());
    // Either touch command, if run, would leave a file named injected. Both the fixture's folder
    // and the working directory are checked, since a relative name lands wherever the command ran.
    EXPECT_FALSE(std::filesystem::exists(m_folder.path() / "injected"));
    EXPECT_FALSE(std::filesystem::exists("injected"));

    // The installer's own exit code also has to come back through the elevated start, not just its
    // success.
    installer.behave({ .exit_code = 1 });
    EXPECT_EQ(run_installer_elevated(installer.path(), platform::system_process_runner(), fast_waits()),
        failure("DirectX End-User Runtime exited with code 1"));
}

TEST_F(InstallerRunTest, a_skip_leaves_the_elevated_installer_running)
{
    m_installer.behave({ .sleep_ms = 60000 });
    std::thread skip([&] {
        m_installer.record();
        SKIP_COMPONENTS_REQUESTED.store(true);
    });
    auto const outcome
        = run_installer_elevated(m_installer.path(), platform::system_process_runner(), fast_waits());
    skip.join();
    EXPECT_EQ(outcome, InstallerOutcome::skipped);
    auto const pid = m_installer.record().pid;
    // An expectation and not an assertion, so that a failure here still reaches the call that ends
    // the process. Otherwise it could sleep on for up to a minute.
    EXPECT_TRUE(process_is_alive(pid));
    test::end_process(pid);
}

TEST_F(InstallerRunTest, an_elevated_installer_past_the_time_limit_is_left_still_running)
{
    m_installer.behave({ .sleep_ms = 60000 });
    auto waits = fast_waits();
    // With a poll every 10 ms the limit is passed after about 30 polls, long before the 60 s sleep
    // ends. Passing it is an outcome of its own and not a failure.
    waits.elevated_limit = 300ms;
    EXPECT_EQ(run_installer_elevated(m_installer.path(), platform::system_process_runner(), waits),
        InstallerOutcome::still_running);
    auto const pid = m_installer.record().pid;
    EXPECT_TRUE(process_is_alive(pid));
    test::end_process(pid);
}

TEST(RecordComponentsInstalled, saves_the_version_then_reports_the_skip)
{
    test::TemporaryLauncherHome const home;
    RecordingEmitter emitter;
    auto state = core::default_persisted_state();
    ASSERT_TRUE(record_components_installed(emitter, ProgressWorkflow::update, state, "1.2.3"));
    EXPECT_EQ(state.prerequisites_installed_for, "1.2.3");
    // The line above looks at the caller's state, which the call changes in place; this one loads
    // it again, which shows that it was also saved.
    EXPECT_EQ(core::load_persisted_state()->prerequisites_installed_for, "1.2.3");
    ASSERT_EQ(emitter.events().size(), 1u);
    EXPECT_EQ(emitter.events()[0].name, "launcher://progress");
    // Parsed values are compared, so key order and line breaks do not matter, and the 100 here
    // equals a 100.0 in the event.
    EXPECT_EQ(emitter.events()[0].payload, nlohmann::json::parse(R"({"phase":"installing_components",
        "progress":100,"message":"Установка дополнительных компонентов пропущена","workflow":"update",
        "stage":"finalize","stageIndex":3,"stageCount":3,"activity":"installing_components",
        "indeterminate":false})"));
}

TEST(RecordComponentsInstalled, a_state_that_cannot_be_saved_answers_the_save_text_and_sends_nothing)
{
    test::TemporaryLauncherHome const home;
    // A data folder already there: the first write is the state's.
    std::filesystem::create_directories(home.data_dir());
    platform::FaultInjectingFileSystem files;
    // Only the first whole-file write fails, with the error of a full disk.
    files.fail_nth(1, ENOSPC, platform::FileOperation::write_file);
    core::PersistedStateStore store(files);
    RecordingEmitter emitter;
    auto state = core::default_persisted_state();
    auto const recorded = record_components_installed(emitter, ProgressWorkflow::install, state, "2", store);
    ASSERT_FALSE(recorded);
    EXPECT_THAT(recorded.error(), HasSubstr("Не удалось сохранить state.json: No space left on device"));
    // Saving comes before reporting, so a failed save returns its text and the interface hears
    // nothing of a completed step.
    EXPECT_TRUE(emitter.events().empty());
}

} // namespace
} // namespace tervak::game
