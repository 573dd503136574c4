// The updater's failure paths that real processes rarely show: renames that
// fail on the way in and on the way back, launchers that cannot be started or
// inspected. Files are real; processes are scripted.

#include "self_management/updater/run_update.h"

#include "platform/os_error.h"
#include "support/fault_injecting_file_system.h"
#include "support/fixture_files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tervak::self_management {
namespace {

namespace fs = std::filesystem;

// A child whose state does not change: `try_wait` and `wait_at_most` give the same scripted
// answer, the latter without waiting. An exit status means it has ended, an empty optional means
// it still runs, and a failure means it could not be inspected.
class ScriptedChild final : public platform::ChildProcess {
public:
    explicit ScriptedChild(Result<std::optional<platform::ExitStatus>> look)
        : m_look(std::move(look))
    {
    }
    int id() const override { return 7; }
    Result<std::optional<platform::ExitStatus>> try_wait() override { return m_look; }
    Result<platform::ExitStatus> wait() override { return platform::ExitStatus { 1, std::nullopt }; }
    Result<std::optional<platform::ExitStatus>> wait_at_most(std::chrono::nanoseconds) override
    {
        return m_look;
    }
    Result<void> kill() override { return {}; }

private:
    Result<std::optional<platform::ExitStatus>> m_look;
};

// Each start takes the next scripted outcome: a failure text, or a child whose
// every look answers the given state.
class ScriptedRunner final : public platform::ProcessRunner {
public:
    using Outcome = Result<Result<std::optional<platform::ExitStatus>>>;
    explicit ScriptedRunner(std::vector<Outcome> outcomes)
        : m_outcomes(outcomes.begin(), outcomes.end())
    {
    }
    Result<std::unique_ptr<platform::ChildProcess>> start(platform::ProcessSpec const& spec) override
    {
        // Recorded before the outcome is looked at, so a start that fails is counted too.
        started.push_back(spec.arguments);
        // `front` on an empty queue is undefined, so a test must script at least as many outcomes
        // as the updater makes starts.
        auto outcome = m_outcomes.front();
        m_outcomes.pop_front();
        // The outer result says whether the process started. The inner one goes to the child and
        // may be a failure itself, for a process that started but cannot be inspected.
        if (!outcome)
            return failure(outcome.error());
        return std::make_unique<ScriptedChild>(*outcome);
    }
    Result<platform::ProcessOutput> run(platform::ProcessSpec const&) override { return failure("not used"); }

    std::vector<std::vector<std::string>> started;

private:
    std::deque<Outcome> m_outcomes;
};

// A look that succeeded and found no exit status.
std::optional<platform::ExitStatus> const still_running {};

struct FailingOperation {
    platform::FileOperation kind;
    std::size_t ordinal; // among the operations of that kind
    int code;
};

// One scripted run: the file operations that fail, what each start gives, and then the message,
// the three files and the number of starts expected.
struct Case {
    char const* name;
    std::vector<FailingOperation> failing;
    std::vector<ScriptedRunner::Outcome> starts;
    std::string failure;
    char const* at_target; // "old", "new" or "" for nothing
    char const* at_backup;
    char const* at_failed_update;
    std::size_t launcher_starts;
};

TEST(RunUpdate, failures_say_what_was_undone_and_leave_the_files_as_they_say)
{
    using platform::FileOperation;
    // Taken from the same function that the updater's messages go through, so the expected texts
    // do not depend on the wording of the system.
    auto const cross = platform::os_error_text(EXDEV);
    auto const denied = platform::os_error_text(EACCES);
    auto const gone = platform::os_error_text(ENOENT);
    std::string const exited = "Updated launcher exited before confirmation (exit code: 3)";
    auto const exits = Result<std::optional<platform::ExitStatus>>(platform::ExitStatus { 3, std::nullopt });
    // The ordinals follow the order of the updater's steps. Rename 1 puts the new launcher at the
    // target and rename 2 moves the backup back. Hard link 1 makes the backup and hard link 2
    // preserves the failed launcher. A failed link falls back to a copy, which is why the
    // preserving case must also fail `open_for_writing`, while the last case fails both links and
    // still restores the old launcher.
    Case const cases[] = {
        { "install fails, the old launcher never left", { { FileOperation::rename, 1, EXDEV } }, {},
            "Unable to install updated launcher; previous version was restored: " + cross, "old", "", "", 0 },
        { "new launcher cannot start, old one neither", {}, { failure(gone), failure(gone) },
            "Updated launcher did not start: " + gone
                + "; previous launcher was restored but could not start: " + gone,
            "old", "", "new", 2 },
        { "preserving the new launcher fails",
            { { FileOperation::hard_link, 2, EACCES }, { FileOperation::open_for_writing, 1, EACCES } },
            { exits }, exited + "; unable to preserve failed update: " + denied, "new", "old", "", 1 },
        // The new launcher keeps the target: better a launcher that did not
        // confirm than none.
        { "moving the backup back fails", { { FileOperation::rename, 2, EACCES } }, { exits },
            exited + "; unable to restore previous launcher: " + denied, "new", "old", "new", 1 },
        { "the new launcher cannot be inspected", {},
            { Result<std::optional<platform::ExitStatus>>(failure(denied)) },
            "Unable to inspect updated launcher: " + denied, "new", "old", "", 1 },
        { "a file system without hard links gets whole copies",
            { { FileOperation::hard_link, 1, EPERM }, { FileOperation::hard_link, 2, EPERM } },
            { exits, Result<std::optional<platform::ExitStatus>>(still_running) },
            exited + "; previous launcher was restored", "old", "", "new", 2 },
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.name);
        // A new folder for each case, as the files left by one would change what the next finds.
        test::TemporaryFolder root { "tervak-run-update" };
        auto const target = root.path() / "Tervak.exe";
        auto const backup = root.path() / "Tervak.exe.previous";
        auto const failed = root.path() / "Tervak.exe.failed-update";
        auto const source = test::write_fixture_file(root.path(), "download/new.exe", "new");
        test::write_fixture_file(root.path(), "Tervak.exe", "old");

        platform::FaultInjectingFileSystem files;
        for (auto const& operation : entry.failing)
            files.fail_nth(operation.ordinal, operation.code, operation.kind);
        ScriptedRunner runner(entry.starts);
        // No case here writes the marker, so the short limit bounds any wait for a confirmation.
        UpdaterSystem const system { files, runner, { .confirmation_limit = std::chrono::milliseconds(50) } };
        std::vector<std::string> const arguments { "--source", source.string(), "--target", target.string(),
            "--backup", backup.string(), "--workdir", root.path().string(), "--confirmation",
            (root.path() / "launcher" / "m.marker").string() };

        auto const updated = run_update(arguments, system);
        ASSERT_FALSE(updated);
        EXPECT_EQ(updated.error(), entry.failure);
        // A missing file reads as an empty string, which is how the table writes "nothing here".
        auto const holds
            = [](fs::path const& path) { return fs::exists(path) ? test::read_whole_file(path) : ""; };
        EXPECT_EQ(holds(target), entry.at_target);
        EXPECT_EQ(holds(backup), entry.at_backup);
        EXPECT_EQ(holds(failed), entry.at_failed_update);
        EXPECT_EQ(runner.started.size(), entry.launcher_starts);
        // The ".part" names must be gone whichever step failed, so that a half-written copy is not
        // taken for a launcher later.
        EXPECT_FALSE(fs::exists(root.path() / "Tervak.exe.previous.part"));
        EXPECT_FALSE(fs::exists(root.path() / "Tervak.exe.failed-update.part"));
    }
}

TEST(RunUpdate, the_new_launcher_gets_the_post_update_flags_and_the_marker_unchanged)
{
    test::TemporaryFolder root { "tervak-run-update" };
    auto const source = test::write_fixture_file(root.path(), "new.exe", "new");
    auto const target = test::write_fixture_file(root.path(), "Tervak.exe", "old");
    // The marker exists before the updater starts, so the launcher counts as confirmed although
    // its process is still running.
    auto const marker
        = test::write_fixture_file(root.path(), "launcher/update-confirmed-9.marker", "confirmed");
    ScriptedRunner runner({ Result<std::optional<platform::ExitStatus>>(still_running) });
    UpdaterSystem const system { platform::system_file_system(), runner, {} };
    // The pairs stand in another order than in the other tests, so the updater has to find them by
    // name and not by position.
    std::vector<std::string> const arguments { "--target", target.string(), "--source", source.string(),
        "--workdir", root.path().string(), "--backup", (root.path() / "Tervak.exe.previous").string(),
        "--confirmation", marker.string() };
    auto const updated = run_update(arguments, system);
    ASSERT_TRUE(updated) << updated.error();
    // Exactly one start is expected, with the marker path passed on as it was received.
    EXPECT_EQ(runner.started,
        (std::vector<std::vector<std::string>> { { "--post-update", "--confirmation", marker.string() } }));
    // After a confirmed update both the marker and the backup are removed, leaving just the new
    // launcher.
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(root.path() / "Tervak.exe.previous"));
    EXPECT_EQ(test::read_whole_file(target), "new");
}

// A new launcher that writes its marker and ends at once: its end may be
// the first thing the updater sees.
class ConfirmingChild final : public platform::ChildProcess {
public:
    explicit ConfirmingChild(fs::path marker)
        : m_marker(std::move(marker))
    {
    }
    int id() const override { return 8; }
    // Writes the marker and reports the exit in the same call. An updater that looked for the
    // marker before this call has not seen it, and must look once more before it treats the exit
    // as a failure.
    Result<std::optional<platform::ExitStatus>> try_wait() override
    {
        test::write_fixture_file(m_marker.parent_path(), m_marker.filename().string(), "confirmed");
        return std::optional(platform::ExitStatus { 0, std::nullopt });
    }
    Result<platform::ExitStatus> wait() override { return platform::ExitStatus { 0, std::nullopt }; }
    // Goes through `try_wait` so that the marker appears whichever of the two the updater calls
    // first.
    Result<std::optional<platform::ExitStatus>> wait_at_most(std::chrono::nanoseconds) override
    {
        return try_wait();
    }
    Result<void> kill() override { return {}; }

private:
    fs::path m_marker;
};

// Each start gives a new child that confirms on its first look. The arguments are ignored, so the
// marker path has to be the one that the test also passes to the updater.
class ConfirmingRunner final : public platform::ProcessRunner {
public:
    explicit ConfirmingRunner(fs::path marker)
        : m_marker(std::move(marker))
    {
    }
    Result<std::unique_ptr<platform::ChildProcess>> start(platform::ProcessSpec const&) override
    {
        return std::make_unique<ConfirmingChild>(m_marker);
    }
    Result<platform::ProcessOutput> run(platform::ProcessSpec const&) override { return failure("not used"); }

private:
    fs::path m_marker;
};

// The counterpart of the cases that exit with code 3: the process has ended here too, but the
// marker decides, so nothing may be rolled back.
TEST(RunUpdate, a_launcher_that_confirmed_and_ended_before_the_first_look_has_confirmed)
{
    test::TemporaryFolder root { "tervak-run-update" };
    auto const target = root.path() / "Tervak.exe";
    auto const backup = root.path() / "Tervak.exe.previous";
    auto const marker = root.path() / "launcher" / "m.marker";
    auto const source = test::write_fixture_file(root.path(), "download/new.exe", "new");
    test::write_fixture_file(root.path(), "Tervak.exe", "old");
    // No failure is scripted, so the outcome depends on the order of marker and exit alone.
    platform::FaultInjectingFileSystem files;
    ConfirmingRunner runner(marker);
    UpdaterSystem const system { files, runner, { .confirmation_limit = std::chrono::milliseconds(50) } };
    std::vector<std::string> const arguments { "--source", source.string(), "--target", target.string(),
        "--backup", backup.string(), "--workdir", root.path().string(), "--confirmation", marker.string() };

    auto const updated = run_update(arguments, system);

    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ(test::read_whole_file(target), "new");
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_FALSE(fs::exists(marker));
    // A file under this name would mean that the updater had set the new launcher aside, as it
    // does when it rolls back.
    EXPECT_FALSE(fs::exists(root.path() / "Tervak.exe.failed-update"));
}

} // namespace
} // namespace tervak::self_management
