/*
 * Runs the stage that installs Visual C++ and DirectX, using fake installer programs, a temporary
 * launcher home and a made-up Windows folder. The fixture starts with DirectX present and no
 * version handled; a test then changes the state, the environment, a flag or a program's behaviour
 * before it calls run_stage. The outcome is read back from the emitted events, the run records of
 * the fake programs and the state file. The tests expect the version to be recorded after success
 * or a skip, but not after a failing installer or while DirectX is still installing.
 */
#include "game/components_stage.h"

#include "core/persisted_state_store.h"
#include "game/launch_fakes.h"
#include "game/progress_fakes.h"
#include "support/temporary_folder.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

#include <mutex>
#include <tuple>

namespace tervak::game {
namespace {

using namespace std::chrono_literals;
using test::ComponentFlagsCleared;
using test::FakeProgram;
using test::RecordingEmitter;

// Lets every installer through and remembers which it was asked about.
class AcceptingVerifier final : public platform::SignatureVerifier {
public:
    Result<void> verify_microsoft_signature(std::filesystem::path const& file) const override
    {
        std::lock_guard const lock(m_mutex);
        checked.push_back(file);
        return {};
    }

    mutable std::vector<std::filesystem::path> checked;

private:
    mutable std::mutex m_mutex;
};

// progress, indeterminate, message
using StageEvent = std::tuple<double, bool, std::string>;

// The whole stage shares one scale: Visual C++ begins at 0, DirectX at 50, and the endings
// expected below are a determinate 100.
StageEvent const visual_cpp_started { 0, true,
    "Установка дополнительных компонентов — Visual C++ Redistributable" };
StageEvent const directx_started { 50, true,
    "Установка дополнительных компонентов — DirectX End-User Runtime" };
StageEvent const skipped { 100, false, "Установка дополнительных компонентов пропущена" };

class ComponentsStageTest : public ::testing::Test {
protected:
    ComponentsStageTest()
    {
        // The "full" folder gets each runtime file on the stage's list; "empty" is never created,
        // so a look there finds nothing.
        for (auto const name : directx_runtime_files)
            test::write_fixture_file(m_windows.path() / "full" / "System32", name, "dll");
        // The machine that runs the tests may define WINDIR; without it, SystemRoot alone names
        // the Windows folder.
        m_home.environment().unset("WINDIR");
        set_directx_present(true);
    }

    void set_directx_present(bool present)
    {
        m_home.environment().set("SystemRoot", (m_windows.path() / (present ? "full" : "empty")).string());
    }

    ComponentsStageServices services(platform::SignatureVerifier const& signatures)
    {
        // Nothing listens on port 1: a request the stage should not make fails.
        return { .emitter = m_emitter,
            .directx_source = { "https://127.0.0.1:1" },
            .signatures = signatures,
            .waits = m_waits };
    }

    // The stage changes m_state itself, so a test can see the version in memory as well as on
    // disk. A state that holds "7" counts as handled, one that holds "6" does not.
    Result<void> run_stage(platform::SignatureVerifier const& signatures)
    {
        return install_prerequisite_components(
            services(signatures), ProgressWorkflow::install, m_state, m_game.path(), "7");
    }

    // Checks the fields that stay the same throughout an install and returns the three that vary.
    // The emitter keeps its payloads, so a second run_stage in the same test adds to the same
    // list.
    std::vector<StageEvent> events() const
    {
        std::vector<StageEvent> seen;
        for (auto const& payload : m_emitter.payloads()) {
            EXPECT_EQ(payload["phase"], "installing_components");
            EXPECT_EQ(payload["workflow"], "install");
            EXPECT_EQ(payload["stage"], "finalize");
            EXPECT_EQ(payload["activity"], "installing_components");
            EXPECT_FALSE(payload.contains("completedBytes"));
            seen.emplace_back(payload["progress"].get<double>(), payload["indeterminate"].get<bool>(),
                payload["message"].get<std::string>());
        }
        return seen;
    }

    // A missing state file and a saved state without a version both give nullopt.
    std::optional<std::string> saved_version() const
    {
        if (!std::filesystem::exists(m_home.data_dir() / "state.json"))
            return std::nullopt;
        return core::load_persisted_state()->prerequisites_installed_for;
    }

    // A FakeProgram placed here is taken for an earlier download, so the stage makes no request.
    std::filesystem::path downloaded_installer() const
    {
        return m_home.data_dir() / "downloads" / "dxwebsetup.exe";
    }

    // The order matters: m_game has to exist before m_visual_cpp is placed in it.
    test::TemporaryLauncherHome m_home;
    test::TemporaryFolder m_game;
    test::TemporaryFolder m_windows;
    // As downloaded with the game files: without the execute permission.
    FakeProgram const m_visual_cpp { m_game.path() / visual_cpp_installer_path,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write };
    RecordingEmitter m_emitter;
    AcceptingVerifier m_verifier;
    InstallerWaits m_waits { .poll_interval = 10ms };
    core::PersistedState m_state = core::default_persisted_state();
    ComponentFlagsCleared m_flags;
};

TEST_F(ComponentsStageTest, a_version_already_handled_with_directx_present_does_nothing)
{
    m_state.prerequisites_installed_for = "7";
    ASSERT_TRUE(run_stage(m_verifier));
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(m_visual_cpp.has_run());
    EXPECT_EQ(saved_version(), std::nullopt) << "nothing saved";
}

TEST_F(ComponentsStageTest, visual_cpp_finished_with_directx_present_records_the_version)
{
    m_state.prerequisites_installed_for = "6";
    ASSERT_TRUE(run_stage(m_verifier));
    EXPECT_EQ(events(),
        (std::vector<StageEvent> {
            visual_cpp_started, { 100, false, "Дополнительные компоненты уже установлены" } }));
    EXPECT_EQ(
        m_visual_cpp.record().arguments(), (std::vector<std::string> { "/install", "/quiet", "/norestart" }));
    EXPECT_EQ(saved_version(), "7");
    EXPECT_EQ(m_state.prerequisites_installed_for, "7");
}

TEST_F(
    ComponentsStageTest, a_handled_version_with_directx_missing_runs_both_installers_from_the_kept_download)
{
    // The version alone would make the stage do nothing; the missing DirectX files override it,
    // and Visual C++ then runs as well.
    m_state.prerequisites_installed_for = "7";
    set_directx_present(false);
    // Without the execute permission the program can start only if the stage makes it executable
    // first.
    FakeProgram const directx(
        downloaded_installer(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_TRUE(run_stage(m_verifier)) << "a request to the closed port would fail";
    EXPECT_EQ(events(),
        (std::vector<StageEvent> { visual_cpp_started, directx_started,
            { 100, false, "Установка дополнительных компонентов завершена" } }));
    EXPECT_TRUE(m_visual_cpp.has_run());
    EXPECT_EQ(directx.record().arguments(), (std::vector<std::string> { "/Q" }));
    EXPECT_EQ(m_verifier.checked, (std::vector { downloaded_installer() }));
    EXPECT_EQ(saved_version(), "7");
}

TEST_F(ComponentsStageTest, a_skip_before_the_stage_records_the_version_without_running_anything)
{
    SKIP_COMPONENTS_REQUESTED.store(true);
    ASSERT_TRUE(run_stage(m_verifier));
    EXPECT_EQ(events(), (std::vector { skipped }));
    EXPECT_FALSE(m_visual_cpp.has_run());
    EXPECT_EQ(saved_version(), "7");
}

TEST_F(ComponentsStageTest, a_skip_during_visual_cpp_ends_it_and_counts_the_version_as_handled)
{
    m_visual_cpp.behave({ .sleep_ms = 60000 });
    // Reading the record first holds the flag back until the program has started. Raised earlier,
    // it would be a skip before the stage, and the Visual C++ event would never come.
    std::thread skip([&] {
        m_visual_cpp.record();
        SKIP_COMPONENTS_REQUESTED.store(true);
    });
    auto const staged = run_stage(m_verifier);
    skip.join();
    ASSERT_TRUE(staged);
    EXPECT_EQ(events(), (std::vector { visual_cpp_started, skipped }));
    // An ended process keeps its /proc entry until its parent waits for it, so this also shows
    // that the stage reaped the installer.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(m_visual_cpp.record().pid)));
    EXPECT_EQ(saved_version(), "7");

    // With the flag lowered, the recorded version alone decides the second run, and the count
    // stays at the first run's two events.
    SKIP_COMPONENTS_REQUESTED.store(false);
    ASSERT_TRUE(run_stage(m_verifier));
    EXPECT_EQ(events().size(), 2u) << "the version counts as handled";
}

TEST_F(ComponentsStageTest, a_missing_visual_cpp_installer_is_a_failure_not_a_skip)
{
    std::filesystem::remove(m_visual_cpp.path());
    EXPECT_EQ(run_stage(m_verifier),
        failure("Visual C++ Redistributable installer not found: "
            + (m_game.path() / "Tervak/Engine/Extras/Redist/en-us/vc_redist.x64.exe").string()));
    // The installer is looked for before the first event is sent.
    EXPECT_TRUE(events().empty());
}

TEST_F(ComponentsStageTest, a_failing_installer_ends_the_stage_with_its_text)
{
    m_visual_cpp.behave({ .exit_code = 3 });
    EXPECT_EQ(run_stage(m_verifier), failure("Visual C++ Redistributable exited with code 3"));
    EXPECT_EQ(events(), (std::vector { visual_cpp_started }));
    EXPECT_EQ(saved_version(), std::nullopt);
}

TEST_F(ComponentsStageTest, an_installer_without_a_verified_signature_is_deleted_and_never_run)
{
    set_directx_present(false);
    FakeProgram const directx(downloaded_installer());
    // The platform's own verifier cannot check such signatures here and answers a failure. The
    // stage treats that as a refusal and deletes even a file that was already kept.
    EXPECT_EQ(run_stage(platform::system_signature_verifier()),
        failure("Установщик DirectX End-User Runtime не прошёл проверку подписи Microsoft: "
                "Authenticode signatures cannot be verified on this system"));
    EXPECT_FALSE(std::filesystem::exists(directx.path()));
    EXPECT_FALSE(directx.has_run());
    EXPECT_EQ(saved_version(), std::nullopt);
}

TEST_F(ComponentsStageTest, directx_past_the_time_limit_goes_on_unrecorded)
{
    set_directx_present(false);
    FakeProgram const directx(downloaded_installer());
    directx.behave({ .sleep_ms = 60000 });
    // The fake sleeps for 60 seconds, so the 300 ms run out long before it ends. The stage still
    // answers success but leaves the version unrecorded, so a later run does not take it as
    // handled.
    m_waits.elevated_limit = 300ms;
    ASSERT_TRUE(run_stage(m_verifier));
    EXPECT_EQ(events().back(),
        StageEvent(100, false, "DirectX продолжает устанавливаться в фоне. Игра готова к запуску"));
    EXPECT_EQ(saved_version(), std::nullopt);
    EXPECT_EQ(m_state.prerequisites_installed_for, std::nullopt);
    // The stage has let go of the process without ending it, so the test ends it; otherwise it
    // could outlive the test by most of a minute.
    auto const pid = directx.record().pid;
    EXPECT_TRUE(test::process_is_alive(pid));
    test::end_process(pid);
}

} // namespace
} // namespace tervak::game
