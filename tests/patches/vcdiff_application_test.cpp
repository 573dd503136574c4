/*
 * Checks that files are rebuilt from VCDIFF deltas by an outside tool, and that a failure, cancel
 * or pause leaves the right things on disk. Most tests write their inputs with file_for, then call
 * apply, which scripts the fake tool through the environment and runs it by way of a tool cell.
 * They then read the output, the partial, the tool's log and the recorded progress events. The
 * cancel and pause flags and the environment belong to the whole process, so these tests cannot
 * share one process at the same time.
 */
#include "patches/vcdiff_application.h"

#include "core/sha256_hex.h"
#include "game/progress_fakes.h"
#include "patches/tool_fixture.h"
#include "platform/exit_status_text.h"
#include "platform/tool_folder.h"
#include "support/fixture_files.h"
#include "support/temporary_folder.h"
#include "support/temporary_launcher_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace std::chrono_literals;
using tervak::game::DOWNLOAD_CANCELLED;
using tervak::game::DOWNLOAD_CANCELLED_TEXT;
using tervak::game::DOWNLOAD_PAUSED;
using tervak::game::ProgressWorkflow;
using tervak::patches::apply_vcdiff_patch;
using tervak::patches::ensure_xdelta3_tool;
using tervak::patches::partial_patch_output_path;
using tervak::patches::VcdiffEnvironment;
using tervak::patches::VcdiffPatchFile;
using tervak::patches::Xdelta3ToolCell;
using tervak::test::DownloadFlagsCleared;
using tervak::test::FakeTime;
using tervak::test::FakeToolScript;
using tervak::test::make_delta;
using tervak::test::patterned_bytes;
using tervak::test::read_whole_file;
using tervak::test::RecordingEmitter;
using tervak::test::ToolFile;
using tervak::test::write_fixture_file;
using testing::ElementsAre;
using testing::StartsWith;

namespace {

std::vector<std::string> lines_of(std::filesystem::path const& file)
{
    return tervak::test::lines_of(read_whole_file(file));
}

unsigned mode_of(std::filesystem::path const& path)
{
    // The structure starts zeroed, so a path that cannot be looked up gives mode 0. lstat
    // describes a link itself, not what it leads to.
    struct stat info { };
    ::lstat(path.c_str(), &info);
    // The mask drops the file type and keeps the permission bits: 0100700 becomes 0700.
    return info.st_mode & 07777;
}

// The system's runner, counting how often its children are waited for and
// noting the largest size a watched file had whenever a wait or a look ended.
class CountingRunner final : public tervak::platform::ProcessRunner {
    class Child final : public tervak::platform::ChildProcess {
    public:
        // Takes over the real child but only refers to the runner, which must therefore outlive
        // every child it starts.
        Child(std::unique_ptr<ChildProcess> inner, CountingRunner& runner)
            : m_inner(std::move(inner))
            , m_runner(runner)
        {
        }
        int id() const override { return m_inner->id(); }
        tervak::Result<std::optional<tervak::platform::ExitStatus>> try_wait() override
        {
            // The size is noted after the inner call returns, so it covers whatever had reached
            // the watched file by then.
            auto ended = m_inner->try_wait();
            m_runner.note_size();
            return ended;
        }
        // Neither counted nor measured: waits holds only the calls with a time limit.
        tervak::Result<tervak::platform::ExitStatus> wait() override { return m_inner->wait(); }
        tervak::Result<void> kill() override { return m_inner->kill(); }
        tervak::Result<std::optional<tervak::platform::ExitStatus>> wait_at_most(
            std::chrono::nanoseconds limit) override
        {
            // Counted before the wait begins, so a wait still in progress is already included in
            // the number a test reads.
            ++m_runner.waits;
            auto ended = m_inner->wait_at_most(limit);
            m_runner.note_size();
            return ended;
        }

    private:
        std::unique_ptr<ChildProcess> m_inner;
        CountingRunner& m_runner;
    };

public:
    CountingRunner() = default;
    explicit CountingRunner(std::filesystem::path watched)
        : m_watched(std::move(watched))
    {
    }

    tervak::Result<std::unique_ptr<tervak::platform::ChildProcess>> start(
        tervak::platform::ProcessSpec const& spec) override
    {
        // TRY passes a failed start on to the caller, and no wrapper is made for it.
        auto child = TRY(tervak::platform::system_process_runner().start(spec));
        return std::unique_ptr<tervak::platform::ChildProcess>(
            std::make_unique<Child>(std::move(child), *this));
    }
    tervak::Result<tervak::platform::ProcessOutput> run(tervak::platform::ProcessSpec const& spec) override
    {
        return tervak::platform::system_process_runner().run(spec);
    }

    // Atomic, so a test may read the numbers from another thread than the one that waits for the
    // child.
    std::atomic<int> waits { 0 };
    std::atomic<std::uint64_t> largest { 0 };

private:
    void note_size()
    {
        std::error_code error;
        // With nothing watched the size is 0 and no error is set. A missing file sets the error
        // and is skipped; its returned size would be the largest possible number and spoil the
        // maximum.
        auto const size = m_watched.empty() ? 0 : std::filesystem::file_size(m_watched, error);
        if (!error && size > largest.load())
            largest.store(size);
    }

    std::filesystem::path m_watched;
};

// One file to rebuild under a folder of the test's own, with the tool (the
// fake unless a test provides another) in a tool folder beside it.
class VcdiffApplicationTest : public testing::Test {
protected:
    // A total of 0 stands for the size of this one file. The base and delta are plain placeholder
    // text, because the fake tool is handed target.bin as its content and nothing is really
    // decoded.
    VcdiffPatchFile file_for(std::string const& target_bytes, std::uint64_t done = 0, std::uint64_t total = 0)
    {
        write_fixture_file(m_root.path(), "target.bin", target_bytes);
        VcdiffPatchFile file { .base = write_fixture_file(m_root.path(), "game/Paks/a.pak", "old version"),
            .delta = write_fixture_file(m_root.path(), "work/extracted/a.vcdiff", "delta"),
            .output = m_root.path() / "staging/Paks/a.pak",
            .target = { .path = "Paks/a.pak",
                .size = target_bytes.size(),
                .sha256 = tervak::core::sha256_hex(target_bytes) },
            .index = 2,
            .count = 3,
            .done_bytes = done,
            .total_bytes = total == 0 ? target_bytes.size() : total };
        return file;
    }

    // The result points at the given cell and at m_time, so both must outlive it. Tests that watch
    // the child process set `processes` on the returned value.
    VcdiffEnvironment environment(Xdelta3ToolCell& cell)
    {
        return VcdiffEnvironment { .tool = &cell, .sleeper = &m_time };
    }

    tervak::Result<void> apply(VcdiffPatchFile const& file, std::string const& mode)
    {
        // The script must stay alive until the call returns, since the tool reads its mode,
        // content and log path from the environment.
        FakeToolScript const script(mode, m_root.path() / "target.bin", log());
        // Each apply in a test uses the same cell, so what the cell remembers from the first call
        // is seen by the later ones.
        return apply_vcdiff_patch(m_window, ProgressWorkflow::update, file, environment(m_fake_cell));
    }

    std::filesystem::path log() const { return m_root.path() / "tool.log"; }
    std::filesystem::path partial() const { return m_root.path() / "staging/Paks/a.patching.partial"; }

    DownloadFlagsCleared m_flags;
    // The order of these members matters: m_fake needs the path of m_root, and the cell's function
    // reads m_fake. Members are destroyed in reverse, so the folder goes after both of them.
    tervak::test::TemporaryFolder m_root { "tervak-vcdiff" };
    ToolFile m_fake { TERVAK_FAKE_XDELTA3, m_root.path() / "tools" };
    Xdelta3ToolCell m_fake_cell { [this] { return m_fake.program(); } };
    RecordingEmitter m_window;
    FakeTime m_time;
};

TEST(PartialPatchOutput, the_extension_is_replaced_or_added)
{
    EXPECT_EQ(partial_patch_output_path("Paks/a.pak"), "Paks/a.patching.partial");
    EXPECT_EQ(partial_patch_output_path("Paks/a"), "Paks/a.patching.partial");
    // Just the last extension is replaced, so ".tar" stays. The two cases above give one and the
    // same name, with and without an extension.
    EXPECT_EQ(partial_patch_output_path("Paks/a.tar.gz"), "Paks/a.tar.patching.partial");
}

TEST(ExitStatusText, codes_and_signals_are_written_as_the_tool_ended)
{
    using tervak::platform::ExitStatus;
    EXPECT_EQ(
        tervak::platform::exit_status_text(ExitStatus { .code = 1, .signal = std::nullopt }), "exit code: 1");
    // The cast makes the code a negative int. Such a code is written as eight hexadecimal digits,
    // while 1 above is written in decimal.
    EXPECT_EQ(tervak::platform::exit_status_text(
                  ExitStatus { .code = static_cast<int>(0xC0000005U), .signal = std::nullopt }),
        "exit code: 0xc0000005");
    EXPECT_EQ(tervak::platform::exit_status_text(ExitStatus { .code = std::nullopt, .signal = SIGKILL }),
        "signal: 9 (SIGKILL)");
    EXPECT_EQ(tervak::platform::exit_status_text(ExitStatus { .code = std::nullopt, .signal = SIGSEGV }),
        "signal: 11 (SIGSEGV)");
}

TEST_F(VcdiffApplicationTest, real_deltas_rebuild_every_file_with_the_target_digest)
{
    ToolFile const real(TERVAK_REAL_XDELTA3, m_root.path() / "real-tools");
    // The function refers to `real`, which must be declared before the cell and so outlive it.
    Xdelta3ToolCell cell([&] { return real.program(); });
    struct Case {
        std::string name, base, target;
    };
    auto const large = patterned_bytes(3 << 20, 7);
    auto edited = large;
    // Replaces 4096 bytes in the middle of the 3 MiB without moving the rest; the target below
    // then also grows by the four bytes of "tail".
    edited.replace(1'000'000, 4096, patterned_bytes(4096, 9));
    std::vector<Case> const cases {
        { "small.bin", "alpha beta gamma", "alpha BETA gamma delta" },
        { "Paks/large.pak", large, edited + "tail" },
        { "emptied.txt", "something", "" },
    };
    // Grows by each target's size, as in a real update: the files start at 0, 22 and 3145754 bytes
    // done.
    std::uint64_t done = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto const& c = cases[i];
        auto const base = write_fixture_file(m_root.path(), "game/" + c.name, c.base);
        auto const target = write_fixture_file(m_root.path(), "new/" + c.name, c.target);
        auto const delta = m_root.path() / "deltas" / (std::to_string(i) + ".vcdiff");
        // make_delta writes its delta and its log here and creates no folder itself. The staging
        // folders are left uncreated on purpose of the check below: the output can only appear if
        // the application makes them.
        std::filesystem::create_directories(delta.parent_path());
        make_delta(base, target, delta);
        VcdiffPatchFile const file { .base = base,
            .delta = delta,
            .output = m_root.path() / "staging" / c.name,
            .target
            = { .path = c.name, .size = c.target.size(), .sha256 = tervak::core::sha256_hex(c.target) },
            .index = i + 1,
            .count = cases.size(),
            .done_bytes = done };
        ASSERT_TRUE(apply_vcdiff_patch(m_window, std::nullopt, file, environment(cell)));
        EXPECT_EQ(tervak::core::sha256_hex(read_whole_file(file.output)), file.target.sha256) << c.name;
        EXPECT_FALSE(std::filesystem::exists(partial_patch_output_path(file.output))) << c.name;
        done += c.target.size();
    }
    // The tool that ran is the build machine's xdelta3, written runnable by its owner only.
    EXPECT_EQ(read_whole_file(real.tool_path()), read_whole_file(TERVAK_REAL_XDELTA3));
    EXPECT_EQ(mode_of(real.tool_path()), 0700u);
}

TEST_F(
    VcdiffApplicationTest, the_tool_gets_the_decode_arguments_after_the_safety_ones_and_no_leftover_partial)
{
    auto const file = file_for("new version");
    // The leftover has the very name the new run will use. "output empty" in the log below shows
    // that its old text was gone when the tool started.
    write_fixture_file(m_root.path(), "staging/Paks/a.patching.partial", "left by an earlier run");
    ASSERT_TRUE(apply(file, "copy"));
    // The list must match exactly, so an added, missing or reordered argument fails the test. With
    // -c the tool writes to standard output, which is why no output path follows the delta.
    EXPECT_THAT(lines_of(log()),
        ElementsAre(StartsWith("pid "), "output empty", "-D", "-R", "-d", "-c", "-s", file.base.string(),
            file.delta.string()));
    EXPECT_EQ(read_whole_file(file.output), "new version");
    EXPECT_FALSE(std::filesystem::exists(partial()));
}

// The tool is never given a name to open: a link put at the partial output's
// name while it runs leads nowhere it writes.
TEST_F(VcdiffApplicationTest, a_link_planted_at_the_partial_output_while_the_tool_runs_is_not_written_through)
{
    auto const victim = write_fixture_file(m_root.path(), "elsewhere/victim.pak", "not the launcher's");
    auto const file = file_for("new version");
    // Hides the fixture's environment() within this test; apply still calls the member. The
    // variable has to be set before apply, because the child gets its environment when it starts.
    tervak::test::ScopedEnvironment environment;
    environment.set("FAKE_XDELTA3_PLANT", partial().string() + "=" + victim.string());
    auto const applied = apply(file, "copy");
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), "Размер восстановленного файла не совпадает");
    EXPECT_EQ(read_whole_file(victim), "not the launcher's");
    EXPECT_FALSE(std::filesystem::exists(file.output));
    // is_symlink looks at the name itself. exists would follow the link and could not tell whether
    // the link was still there.
    EXPECT_FALSE(std::filesystem::is_symlink(partial()));
}

TEST_F(VcdiffApplicationTest, an_xdelta_variable_in_the_launchers_environment_does_not_reach_the_tool)
{
    tervak::test::ScopedEnvironment environment;
    // xdelta3 takes extra options from this variable, so an inherited value could change how the
    // launcher's own arguments are handled. The expected log is the same as without it.
    environment.set("XDELTA", "-f -v");
    auto const file = file_for("new version");
    ASSERT_TRUE(apply(file, "copy"));
    EXPECT_THAT(lines_of(log()),
        ElementsAre(StartsWith("pid "), "output empty", "-D", "-R", "-d", "-c", "-s", file.base.string(),
            file.delta.string()));
    EXPECT_EQ(read_whole_file(file.output), "new version");
}

TEST_F(VcdiffApplicationTest, a_delta_that_expands_past_the_target_is_stopped_there_and_its_partial_removed)
{
    ToolFile const real(TERVAK_REAL_XDELTA3, m_root.path() / "real-tools");
    Xdelta3ToolCell cell([&] { return real.program(); });
    // 64 MiB of zeros encode into a delta of a few kilobytes.
    auto const base = write_fixture_file(m_root.path(), "game/bomb.pak", "base");
    auto const huge = write_fixture_file(m_root.path(), "huge/bomb.pak", std::string(64 << 20, '\0'));
    auto const delta = m_root.path() / "bomb.vcdiff";
    make_delta(base, huge, delta);
    // The delta is complete by now, so the 64 MiB need not stay on disk for the rest of the test.
    std::filesystem::remove(huge);
    // Checks that the setup does what the test needs: below 65536 bytes, the delta expands more
    // than 1024 times.
    ASSERT_LT(std::filesystem::file_size(delta), 64u * 1024);
    std::string const target(4096, 'x');
    VcdiffPatchFile const file { .base = base,
        .delta = delta,
        .output = m_root.path() / "staging/bomb.pak",
        .target = { .path = "bomb.pak", .size = target.size(), .sha256 = tervak::core::sha256_hex(target) },
        .index = 1,
        .count = 1 };
    // Watches the partial, not the output, since the rebuilt bytes go there first.
    CountingRunner runner(partial_patch_output_path(file.output));
    auto environment = this->environment(cell);
    environment.processes = &runner;
    auto const applied = apply_vcdiff_patch(m_window, std::nullopt, file, environment);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), "Размер восстановленного файла не совпадает");
    // One byte past the target is enough to prove the output too long, so at most 4097 bytes may
    // ever be seen here instead of 64 MiB. The size is sampled whenever a limited wait or a look
    // ends.
    EXPECT_LE(runner.largest.load(), target.size() + 1);
    EXPECT_FALSE(std::filesystem::exists(partial_patch_output_path(file.output)));
    EXPECT_FALSE(std::filesystem::exists(file.output));
}

TEST_F(VcdiffApplicationTest, a_failed_rebuild_leaves_the_output_as_it_was)
{
    struct Case {
        std::string mode;
        std::string text; // the failure's beginning
        bool partial_kept;
    };
    // Of these failures only a wrong digest keeps the partial. A failed exit or a wrong size
    // removes it.
    std::vector<Case> const cases {
        { "exit:1", "xdelta3 завершился с кодом exit code: 1", false },
        { "signal:9", "xdelta3 завершился с кодом signal: 9 (SIGKILL)", false },
        { "short", "Размер восстановленного файла не совпадает", false },
        { "wrong", "Контрольная сумма игрового файла ", true },
    };
    for (auto const& c : cases) {
        auto const file = file_for("the rebuilt file");
        // Written anew for each case, so a case that damaged the output cannot hide behind the one
        // before it.
        write_fixture_file(m_root.path(), "staging/Paks/a.pak", "staged before");
        auto const applied = apply(file, c.mode);
        ASSERT_FALSE(applied) << c.mode;
        EXPECT_THAT(applied.error(), StartsWith(c.text)) << c.mode;
        // The size message is complete as listed, so it is compared whole; for the others only the
        // beginning is fixed here.
        if (c.mode == "short") {
            EXPECT_EQ(applied.error(), c.text);
        }
        EXPECT_EQ(read_whole_file(file.output), "staged before") << c.mode;
        EXPECT_EQ(std::filesystem::exists(partial()), c.partial_kept) << c.mode;
        // Clears what the "wrong" case keeps, so that no partial reaches a following case.
        // Removing a missing file is not an error.
        std::filesystem::remove(partial());
    }
}

TEST_F(VcdiffApplicationTest, progress_stays_below_100_while_the_tool_runs_and_reaches_it_after)
{
    // With 1000 of 3000 bytes done before it, this 2000-byte file takes the overall progress from
    // a third to 100 percent.
    auto const file = file_for(std::string(2000, 'x'), 1000, 3000);
    // The tool writes once the watcher has reported it running, however soon
    // it could end on a fast or a busy machine.
    auto const seen_running = m_root.path() / "seen-running";
    tervak::test::ScopedEnvironment environment;
    environment.set("FAKE_XDELTA3_HOLD", seen_running.string());
    // The first event creates the file the held tool waits for; later events find it there and
    // leave it alone.
    m_window.on_emit = [&](RecordingEmitter::Event const&) {
        if (!std::filesystem::exists(seen_running))
            write_fixture_file(m_root.path(), "seen-running", "");
    };
    ASSERT_TRUE(apply(file, "copy"));
    auto const events = m_window.payloads();
    // At least one event from the running tool, then the one for checking and the one for the
    // finished file.
    ASSERT_GE(events.size(), 3u);
    for (std::size_t i = 0; i + 2 < events.size(); ++i) {
        EXPECT_EQ(events[i]["message"], "Применение обновления 2/3: Paks/a.pak");
        // With all 2000 bytes written the plain share would be 100 already, so staying at 99 shows
        // that the value is capped until the file has been checked.
        EXPECT_LE(events[i]["progress"].get<double>(), 99.0);
        EXPECT_EQ(events[i]["totalBytes"], 3000);
        EXPECT_EQ(events[i]["phase"], "patching");
        EXPECT_EQ(events[i]["activity"], "applying_update");
        EXPECT_EQ(events[i]["workflow"], "update");
    }
    auto const& checking = events[events.size() - 2];
    EXPECT_EQ(checking["message"], "Проверка применённого файла: Paks/a.pak");
    EXPECT_EQ(checking["indeterminate"], true);
    EXPECT_FALSE(checking.contains("completedBytes"));
    // While checking, the progress falls back to the bytes done before this file: 1000 of 3000 is
    // 33.3 percent.
    EXPECT_NEAR(checking["progress"].get<double>(), 100.0 / 3, 1e-9);
    auto const& applied = events.back();
    EXPECT_EQ(applied["message"], "Применено обновление 2/3: Paks/a.pak");
    EXPECT_EQ(applied["progress"], 100.0);
    EXPECT_EQ(applied["completedBytes"], 3000);
}

TEST_F(VcdiffApplicationTest, a_cancel_ends_the_tool_at_the_next_poll_and_removes_the_partial)
{
    auto const file = file_for(patterned_bytes(100'000));
    CountingRunner runner;
    // -1 means that no cancel has been sent yet, which also makes the callback send it only once.
    int waits_at_cancel = -1;
    m_window.on_emit = [&](RecordingEmitter::Event const& event) {
        // The cancel comes while the tool runs, once it has written half its output.
        if (waits_at_cancel < 0 && event.payload["message"] == "Применение обновления 2/3: Paks/a.pak"
            && std::filesystem::exists(partial())) {
            // The count is taken before the flag is raised, so that each wait begun after the
            // cancel shows up in the difference below.
            waits_at_cancel = runner.waits.load();
            DOWNLOAD_CANCELLED.store(true);
        }
    };
    // Scripted here and not through apply, which leaves no way to put the counting runner in.
    FakeToolScript const script("hang", m_root.path() / "target.bin", log());
    auto environment = this->environment(m_fake_cell);
    environment.processes = &runner;
    auto const applied = apply_vcdiff_patch(m_window, ProgressWorkflow::update, file, environment);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), DOWNLOAD_CANCELLED_TEXT);
    // Fails if the callback never found the tool running with a partial on disk, as the cancel
    // would then not have been tested.
    ASSERT_GE(waits_at_cancel, 0);
    // One wait of at most a poll interval after the cancel, then the tool is ended.
    EXPECT_EQ(runner.waits.load() - waits_at_cancel, 1);
    // The first log line looks like "pid 1234"; dropping its first four characters leaves the
    // number.
    auto const pid = std::stoi(lines_of(log()).at(0).substr(4));
    // Signal 0 sends nothing and only asks whether the process exists. A child that was killed but
    // not waited for would still be found, so -1 shows that it was reaped too.
    EXPECT_EQ(::kill(pid, 0), -1); // killed and reaped
    EXPECT_FALSE(std::filesystem::exists(partial()));
    EXPECT_FALSE(std::filesystem::exists(file.output));
}

TEST_F(VcdiffApplicationTest, a_pause_holds_the_tool_back_until_it_ends)
{
    auto const file = file_for("rebuilt");
    // Set before apply, so the application meets the pause before it has started the tool.
    DOWNLOAD_PAUSED.store(true);
    bool started_while_paused = false;
    // Lifts the pause at the third sleep. The tool writes its log when it runs, so a log found at
    // that moment would mean it had started too early.
    m_time.on_sleep = [&](std::size_t count) {
        if (count == 3) {
            started_while_paused = std::filesystem::exists(log());
            DOWNLOAD_PAUSED.store(false);
        }
    };
    ASSERT_TRUE(apply(file, "copy"));
    EXPECT_FALSE(started_while_paused);
    auto const sleeps = m_time.sleeps();
    // More sleeps may follow once the tool runs, so only the first three, which belong to the
    // pause, are compared.
    ASSERT_GE(sleeps.size(), 3u);
    EXPECT_THAT(std::vector(sleeps.begin(), sleeps.begin() + 3), ElementsAre(50ms, 50ms, 50ms));
    EXPECT_EQ(read_whole_file(file.output), "rebuilt");
}

TEST_F(VcdiffApplicationTest, a_tool_file_with_the_right_digest_is_reused_and_another_is_replaced)
{
    auto const program = m_fake.program();
    auto const tool = m_fake.tool_path();
    write_fixture_file(m_fake.folder(), tool.filename().string(), m_fake.bytes());
    // A time a day back makes any rewrite visible: a new file would carry the present time even if
    // its bytes were the same.
    auto const old_time = std::filesystem::file_time_type::clock::now() - 24h;
    std::filesystem::last_write_time(tool, old_time);
    ASSERT_EQ(ensure_xdelta3_tool(program), tool);
    EXPECT_EQ(std::filesystem::last_write_time(tool), old_time);

    // Only the content is wrong now, the name is the same, so the digest alone must lead to the
    // replacement.
    write_fixture_file(m_fake.folder(), tool.filename().string(), "not the tool");
    ASSERT_EQ(ensure_xdelta3_tool(program), tool);
    EXPECT_EQ(read_whole_file(tool), m_fake.bytes());
    EXPECT_EQ(mode_of(tool), 0700u);
}

TEST_F(VcdiffApplicationTest, a_folder_in_the_tools_place_fails_every_application_of_the_process_alike)
{
    // A folder under the tool's own file name makes it impossible to write the tool there, which
    // gives system error 21.
    std::filesystem::create_directories(m_fake.tool_path());
    auto const first = apply(file_for("x"), "copy");
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), "Is a directory (os error 21)");
    // With the obstacle gone a new attempt could succeed. The same error from the second call
    // shows that the cell keeps its first outcome, even a failure.
    std::filesystem::remove(m_fake.tool_path());
    auto const second = apply(file_for("x"), "copy");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), first.error());
    // No log means that the tool ran in neither call.
    EXPECT_FALSE(std::filesystem::exists(log()));
}

TEST(ToolFolder, the_embedded_tool_goes_to_a_private_folder_of_the_user)
{
    tervak::test::TemporaryLauncherHome const home;
    auto const tool = ensure_xdelta3_tool(tervak::patches::embedded_xdelta3_tool());
    ASSERT_TRUE(tool) << tool.error();
    EXPECT_EQ(*tool, home.runtime_dir() / "tervak" / "tervak-launcher" / "xdelta3-3.2.0.exe");
    EXPECT_EQ(read_whole_file(*tool), read_whole_file(TERVAK_REAL_XDELTA3));
    EXPECT_EQ(mode_of(tool->parent_path()), 0700u);

    // A link in the folder's place is refused, never followed.
    std::filesystem::remove_all(tool->parent_path());
    std::filesystem::create_directories(home.root() / "elsewhere");
    std::filesystem::create_directory_symlink(home.root() / "elsewhere", tool->parent_path());
    // Asks for the folder directly, so the refusal comes from that step and not from writing the
    // tool into it.
    auto const refused = tervak::platform::tool_folder();
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), testing::HasSubstr("os error"));
}

} // namespace
