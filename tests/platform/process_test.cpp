/*
 * Runs real programs through the system process runner and checks what a child gets from this
 * process and what comes back from it: environment, descriptors, signals, session, limits, output
 * and end. Tests that read output go through run_captured(); others take the child from start()
 * and wait for it, kill it or drop it. Checks that must hold for both ways of starting are passed
 * as a lambda to with_and_without_a_limit(). Environment and signal state belong to this whole
 * process or thread, so tests that change them use scoped objects to put them back.
 */
#include "platform/process.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tervak;
using platform::OutputHandling;
using platform::ProcessSpec;
namespace fs = std::filesystem;

namespace {

platform::ProcessRunner& runner() { return platform::system_process_runner(); }

// Takes the spec by value, so that capturing can be set over whatever the caller chose. A run that
// fails is recorded as a test failure and answered with an empty output, so callers can read the
// fields without checking first.
platform::ProcessOutput run_captured(ProcessSpec spec)
{
    spec.output = OutputHandling::capture;
    auto output = runner().run(spec);
    EXPECT_TRUE(output) << output.error();
    return output ? *output : platform::ProcessOutput {};
}

// A child with a file-size limit starts another way than one without, and
// must be given all the same: `check` runs once without a limit and once
// with one too large to matter.
template<class Check>
void with_and_without_a_limit(Check const& check)
{
    // 1u << 30 is 1073741824 bytes, hundreds of times the largest output asked for in these tests.
    for (auto const limit : { std::optional<std::uint64_t> {}, std::optional<std::uint64_t> { 1u << 30 } }) {
        SCOPED_TRACE(limit ? "with a file-size limit" : "without a file-size limit");
        // An ASSERT inside `check` returns from the lambda alone, so the second round still runs
        // after a failed first one. The trace above tells the two apart.
        check(limit);
    }
}

} // namespace

TEST(Process, the_child_runs_in_the_given_working_folder)
{
    test::TemporaryFolder folder;
    with_and_without_a_limit([&](std::optional<std::uint64_t> limit) {
        auto const output
            = run_captured({ .program = "pwd", .working_folder = folder.path(), .file_size_limit = limit });
        // The temporary folder may lie behind a symbolic link, while pwd in the child can print
        // the resolved path, so the expected one is resolved too.
        EXPECT_EQ(output.standard_output, fs::canonical(folder.path()).string() + "\n");
        EXPECT_EQ(output.status.code, 0);
    });
}

TEST(Process, extra_environment_reaches_the_child_only_and_replaces_a_variable_of_the_same_name)
{
    test::ScopedEnvironment environment;
    environment.set("TERVAK_TEST_REPLACED", "parent");
    environment.unset("TERVAK_TEST_CHILD_ONLY");
    with_and_without_a_limit([](std::optional<std::uint64_t> limit) {
        auto const output = run_captured({ .program = "sh",
            .arguments = { "-c",
                "echo \"$TERVAK_TEST_CHILD_ONLY/$TERVAK_TEST_REPLACED\"; env | grep -c "
                "'^TERVAK_TEST_REPLACED='" },
            .extra_environment
            = { { "TERVAK_TEST_CHILD_ONLY", "child value" }, { "TERVAK_TEST_REPLACED", "child" } },
            .file_size_limit = limit });
        // The second line is grep's count of entries with the replaced name. A 1 shows that the
        // parent's entry is gone; with both entries present the first line could still look right.
        EXPECT_EQ(output.standard_output, "child value/child\n1\n");
        EXPECT_EQ(std::getenv("TERVAK_TEST_CHILD_ONLY"), nullptr);
        EXPECT_STREQ(std::getenv("TERVAK_TEST_REPLACED"), "parent");
    });
}

TEST(Process, arguments_reach_the_program_as_they_are_without_a_shell)
{
    with_and_without_a_limit([](std::optional<std::uint64_t> limit) {
        // printf repeats its format for each argument left over, so "%s|" puts a bar after each of
        // the five. A shell on the way would split "two words", expand $HOME and run the text in
        // backquotes.
        auto const output = run_captured({ .program = "printf",
            .arguments = { "%s|", "two words", "$HOME", "; rm -rf x", "`id`", "\"q\"" },
            .file_size_limit = limit });
        EXPECT_EQ(output.standard_output, "two words|$HOME|; rm -rf x|`id`|\"q\"|");
    });
}

TEST(Process, a_missing_program_or_working_folder_fails_with_the_systems_text)
{
    with_and_without_a_limit([](std::optional<std::uint64_t> limit) {
        // Three different causes share one text: a bare name not found on PATH, a full path that
        // does not exist, and a program that exists but whose working folder does not.
        for (auto const& spec :
            { ProcessSpec { .program = "tervak-no-such-program", .file_size_limit = limit },
                ProcessSpec { .program = "/nonexistent/folder/program", .file_size_limit = limit },
                ProcessSpec { .program = "true",
                              .working_folder = fs::path("/nonexistent/folder"),
                              .file_size_limit = limit } }) {
            // The failure has to come out of start() itself. A child that was created and then
            // could not run the program must not pass for one that started and ended with an exit
            // code.
            auto const started = runner().start(spec);
            ASSERT_FALSE(started) << spec.program;
            EXPECT_EQ(started.error(), "No such file or directory (os error 2)");
            EXPECT_EQ(runner().run(spec).error(), "No such file or directory (os error 2)");
        }
    });
}

TEST(Process, a_bare_name_runs_the_first_runnable_program_of_that_name_on_path)
{
    test::TemporaryFolder folder;
    // For a script started through its "#!" line, $0 is the path it was run by, so the output
    // tells which of the two files was chosen.
    std::string const script = "#!/bin/sh\necho \"$0\"\n";
    auto const refused = folder.write("refused/tervak-test-tool", script);
    auto const runnable = folder.write("runnable/tervak-test-tool", script);
    // With no execute bit at all, not even root may run the file, so the refusal does not depend
    // on who runs the tests.
    fs::permissions(refused, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(runnable, fs::perms::owner_all);
    // Copied into a string, because the pointer from getenv() may not stay valid once PATH is
    // changed below.
    std::string const path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/bin:/usr/bin";
    test::ScopedEnvironment environment;
    with_and_without_a_limit([&](std::optional<std::uint64_t> limit) {
        ProcessSpec const spec { .program = "tervak-test-tool", .file_size_limit = limit };
        // The search has to pass over a folder that does not exist and a file that may not be run
        // before it comes to the runnable one.
        environment.set("PATH",
            (folder.path() / "missing").string() + ":" + refused.parent_path().string() + ":"
                + runnable.parent_path().string() + ":" + path);
        auto const output = run_captured(spec);
        EXPECT_EQ(output.standard_output, runnable.string() + "\n");

        // A program that is there but may not run is the reason none ran.
        environment.set("PATH", refused.parent_path().string() + ":" + path);
        // The folders of the old PATH come after the refused file and hold no such program. Their
        // "no such file" must not replace the refusal met earlier.
        auto const started = runner().start(spec);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), "Permission denied (os error 13)");
    });
}

TEST(Process, exit_codes_and_ending_signals_are_reported)
{
    with_and_without_a_limit([](std::optional<std::uint64_t> limit) {
        auto const exited
            = runner().run({ .program = "sh", .arguments = { "-c", "exit 7" }, .file_size_limit = limit });
        ASSERT_TRUE(exited) << exited.error();
        EXPECT_EQ(exited->status.code, 7);
        // Code and signal exclude each other: "exit 7" gives code 7 and no signal, and the shell
        // that ends itself with TERM below gives SIGTERM and no code.
        EXPECT_EQ(exited->status.signal, std::nullopt);
        EXPECT_FALSE(exited->status.success());

        auto const signalled = runner().run(
            { .program = "sh", .arguments = { "-c", "kill -TERM $$" }, .file_size_limit = limit });
        ASSERT_TRUE(signalled) << signalled.error();
        EXPECT_EQ(signalled->status.code, std::nullopt);
        EXPECT_EQ(signalled->status.signal, SIGTERM);
    });
}

// Leaves this process as a launcher's libraries might: SIGUSR1 blocked in
// this thread, SIGPIPE ignored, a descriptor open without O_CLOEXEC. All is
// put back when it goes.
class LauncherLikeProcessState {
public:
    // Each call also hands back the state it replaces, which is kept in a member for the
    // destructor.
    LauncherLikeProcessState()
    {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        ::pthread_sigmask(SIG_BLOCK, &blocked, &m_mask);
        m_sigpipe = ::signal(SIGPIPE, SIG_IGN);
        m_inherited = ::open("/dev/null", O_RDONLY);
    }
    // Undoes the three changes in the reverse order of the constructor.
    ~LauncherLikeProcessState()
    {
        ::close(m_inherited);
        ::signal(SIGPIPE, m_sigpipe);
        ::pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
    }
    // A copy would close the same descriptor a second time and restore the signal state twice.
    LauncherLikeProcessState(LauncherLikeProcessState const&) = delete;
    LauncherLikeProcessState& operator=(LauncherLikeProcessState const&) = delete;

    int inherited_descriptor() const { return m_inherited; }

private:
    // The thread's whole mask from before, so that signals blocked earlier stay blocked after the
    // restoring.
    sigset_t m_mask {};
    sighandler_t m_sigpipe = SIG_DFL;
    int m_inherited = -1;
};

TEST(Process, the_child_gets_default_signals_and_only_the_standard_streams_whatever_the_launcher_holds)
{
    LauncherLikeProcessState const launcher;
    // If a standard stream were closed in this process, open() would take its number, and a leak
    // could not be told from the stream the child is meant to have.
    ASSERT_GT(launcher.inherited_descriptor(), STDERR_FILENO);
    with_and_without_a_limit([](std::optional<std::uint64_t> limit) {
        // /proc/self is grep itself here. No shell stands between, which could change the signal
        // state before it is read.
        auto const signals = run_captured({ .program = "grep",
            .arguments = { "-E", "^Sig(Blk|Ign):", "/proc/self/status" },
            .file_size_limit = limit });
        std::istringstream lines(signals.standard_output);
        std::string name;
        // Starting at 1 makes empty output fail the checks: once a stream has failed, further
        // extractions leave their targets as they were.
        std::uint64_t blocked = 1, ignored = 1;
        // Both masks are hexadecimal, and std::hex stays in force for the second. With SIGUSR1 as
        // 10 and SIGPIPE as 13, an inherited block would read as 200 and an inherited ignore as
        // 1000.
        lines >> name >> std::hex >> blocked >> name >> ignored;
        EXPECT_EQ(blocked, 0u) << signals.standard_output;
        // Signal N is bit N - 1; from 32 on they are the C library's own.
        EXPECT_EQ(ignored & 0x7fffffffu, 0u) << signals.standard_output;

        // 3 is the one ls opens to read the folder.
        auto const descriptors
            = run_captured({ .program = "ls", .arguments = { "/proc/self/fd" }, .file_size_limit = limit });
        // ls gets the lowest free number for the folder, so a leaked descriptor would show as one
        // more line.
        EXPECT_EQ(descriptors.standard_output, "0\n1\n2\n3\n");
    });
}

TEST(Process, try_wait_answers_none_while_running_and_kill_ends_the_child)
{
    auto child = runner().start({ .program = "sleep", .arguments = { "30" } });
    ASSERT_TRUE(child) << child.error();
    // The answer has two layers: the outer one tells whether asking worked, the inner one is empty
    // as long as the child has not ended.
    auto const running = (*child)->try_wait();
    ASSERT_TRUE(running) << running.error();
    EXPECT_EQ(*running, std::nullopt);
    ASSERT_TRUE((*child)->kill());
    auto const status = (*child)->wait();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->signal, SIGKILL);
    // The kernel gives out an ending once, and wait() has already taken it, so the child object
    // must remember the status to answer again.
    EXPECT_EQ((*child)->try_wait()->value().signal, SIGKILL);
    EXPECT_TRUE((*child)->kill()) << "killing an ended child is no failure";
}

// A pid that names neither a running child nor a zombie is gone for good.
bool reaped(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST(Process, a_child_of_the_launchers_session_dropped_unreaped_is_ended_and_reaped)
{
    // Kept outside the block, because the child object that knows the id is destroyed at its end.
    pid_t pid = 0;
    {
        auto child = runner().start({ .program = "sleep", .arguments = { "30" } });
        ASSERT_TRUE(child) << child.error();
        pid = (*child)->id();
    }
    // Nothing waits in between, so dropping the object must have ended and reaped the child by
    // now, long before its 30 seconds are over.
    EXPECT_TRUE(reaped(pid));
}

TEST(Process, a_child_of_its_own_session_leads_a_new_one_and_another_stays_in_the_launchers)
{
    with_and_without_a_limit([](std::optional<std::uint64_t> limit) {
        for (auto const session :
            { platform::SessionHandling::own_session, platform::SessionHandling::shared }) {
            auto child = runner().start(
                { .program = "sleep", .arguments = { "30" }, .file_size_limit = limit, .session = session });
            ASSERT_TRUE(child) << child.error();
            pid_t const pid = (*child)->id();
            // The leader of a session has its own id as the session id. This is asked right after
            // start(), so the new session must already exist when start() returns.
            EXPECT_EQ(::getsid(pid), session == platform::SessionHandling::own_session ? pid : ::getsid(0));
            // Ended by hand in both cases, since dropping the object would leave the child of its
            // own session running.
            ASSERT_TRUE((*child)->kill());
            ASSERT_TRUE((*child)->wait());
        }
    });
}

TEST(Process, a_child_of_its_own_session_dropped_unreaped_is_let_go)
{
    pid_t pid = 0;
    {
        auto child = runner().start(
            { .program = "sleep", .arguments = { "30" }, .session = platform::SessionHandling::own_session });
        ASSERT_TRUE(child) << child.error();
        pid = (*child)->id();
    }
    // Signal 0 sends nothing and only asks whether the id exists. The child is then killed and
    // reaped here, as no object is left to do it.
    EXPECT_EQ(::kill(pid, 0), 0);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

TEST(Process, dropped_variables_do_not_reach_the_child)
{
    test::ScopedEnvironment environment;
    environment.set("TERVAK_TEST_DROPPED", "-f -v");
    environment.set("TERVAK_TEST_KEPT", "kept");
    // ${NAME-unset}, without a colon, gives "unset" only for a variable that does not exist. One
    // that was merely emptied would print as "/kept" and fail.
    auto const output = run_captured({ .program = "sh",
        .arguments = { "-c", "echo \"${TERVAK_TEST_DROPPED-unset}/$TERVAK_TEST_KEPT\"" },
        .dropped_environment = { "TERVAK_TEST_DROPPED" } });
    EXPECT_EQ(output.standard_output, "unset/kept\n");
}

TEST(Process, a_file_size_limit_is_a_soft_limit_of_the_child_alone_and_leaves_no_core_file)
{
    // Read before the child starts: the hard limits go into the expected output, and the soft ones
    // are compared again afterwards.
    rlimit launcher_file_size {}, launcher_core {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &launcher_file_size), 0);
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &launcher_core), 0);
    // The shell counts file sizes in blocks of 512 bytes.
    auto const blocks = [](rlim_t limit) {
        return limit == RLIM_INFINITY ? std::string("unlimited") : std::to_string(limit / 512);
    };
    // Four lines come back: soft and hard file size, then soft and hard core size. 4096 bytes are
    // 8 blocks, the soft core limit is 0, and both hard limits must equal the launcher's.
    auto const output = run_captured({ .program = "sh",
        .arguments = { "-c", "ulimit -S -f; ulimit -H -f; ulimit -S -c; ulimit -H -c" },
        .file_size_limit = 4096 });
    EXPECT_EQ(output.standard_output,
        "8\n" + blocks(launcher_file_size.rlim_max) + "\n0\n" + blocks(launcher_core.rlim_max) + "\n");

    // The limits must be lowered in the child alone. Set in this process, even for a moment too
    // long, they would bind the launcher's own files.
    rlimit after {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &after), 0);
    EXPECT_EQ(after.rlim_cur, launcher_file_size.rlim_cur);
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &after), 0);
    EXPECT_EQ(after.rlim_cur, launcher_core.rlim_cur);
}

TEST(Process, a_child_that_writes_past_its_file_size_limit_is_stopped_there)
{
    test::TemporaryFolder folder;
    auto const output_file = folder.path() / "out";
    // The first argument after the script becomes $0, so the path reaches the shell whole, without
    // being quoted into the script.
    auto child = runner().start({ .program = "sh",
        .arguments = { "-c", "head -c 1048576 /dev/zero > \"$0\"", output_file.string() },
        .file_size_limit = 4096 });
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE((*child)->wait());
    // Of the 1048576 bytes asked for, at most 4096 may arrive. The size is checked and not the
    // ending, as it depends on the shell whether head runs in a process of its own.
    EXPECT_LE(fs::file_size(output_file), 4096u);
}

TEST(Process, both_streams_are_captured_apart_even_when_each_holds_megabytes)
{
    with_and_without_a_limit([](std::optional<std::uint64_t> limit) {
        // Both amounts are far more than a pipe holds, so the child blocks unless each pipe is
        // read while it runs. Reading one stream to its end before the other would leave both
        // sides waiting forever.
        auto const output = run_captured({ .program = "sh",
            .arguments = { "-c", "head -c 3000000 /dev/zero; echo err >&2; head -c 2000000 /dev/zero >&2" },
            .file_size_limit = limit });
        EXPECT_EQ(output.standard_output.size(), 3000000u);
        // The 2000000 zero bytes and the four of "err\n".
        EXPECT_EQ(output.standard_error.size(), 2000004u);
        EXPECT_TRUE(output.standard_error.starts_with("err\n"));
    });
}

TEST(Process, discarded_output_goes_nowhere_and_stdin_is_empty)
{
    with_and_without_a_limit([](std::optional<std::uint64_t> limit) {
        // `read` succeeds only when a line arrives, and the shell would then exit with 3. Code 0
        // therefore means that stdin was at its end at once, neither holding data nor waiting for
        // some.
        auto const output = runner().run({ .program = "sh",
            .arguments = { "-c", "echo lost; read line && exit 3; exit 0" },
            .file_size_limit = limit });
        ASSERT_TRUE(output) << output.error();
        EXPECT_EQ(output->status.code, 0);
        EXPECT_TRUE(output->standard_output.empty());
    });
    // start() cannot capture: nobody would read the pipe.
    EXPECT_FALSE(runner().start({ .program = "true", .output = OutputHandling::capture }));
}

TEST(Process, a_given_output_file_gets_the_standard_output_and_the_file_size_limit_holds_there)
{
    test::TemporaryFolder folder;
    auto const path = folder.path() / "out";
    // One open file serves both children below, so the second goes on where the first stopped.
    auto file = platform::WritableFile::open(path, platform::WriteStart::truncate);
    ASSERT_TRUE(file) << file.error();
    auto const written = runner().run({ .program = "sh",
        .arguments = { "-c", "printf 'to the file'; echo lost >&2" },
        .standard_output_file = &*file });
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written->status.code, 0);
    // The first child left 11 bytes, and the limit counts the size of the file, not what one child
    // writes. At most 4085 more bytes fit before 4096 is reached.
    auto bounded = runner().start({ .program = "head",
        .arguments = { "-c", "1048576", "/dev/zero" },
        .file_size_limit = 4096,
        .standard_output_file = &*file });
    ASSERT_TRUE(bounded) << bounded.error();
    auto const ended = (*bounded)->wait();
    ASSERT_TRUE(ended) << ended.error();
    // head is started directly, so its signal is the child's own. The write that crosses the limit
    // is cut short, and the next one brings SIGXFSZ.
    EXPECT_EQ(ended->signal, SIGXFSZ);
    ASSERT_TRUE(file->close());
    std::ifstream in(path, std::ios::binary);
    std::string const bytes((std::istreambuf_iterator<char>(in)), {});
    // The first child's text must still be at the front: the second was neither given a truncated
    // file nor put back to its start.
    EXPECT_TRUE(bytes.starts_with("to the file")) << bytes.substr(0, 40);
    EXPECT_LE(bytes.size(), 4096u);
}

TEST(Process, a_child_in_its_own_session_survives_the_end_of_its_parents_process_group)
{
    // Orphans are handed to this process, so the test can tell which of them lives.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    test::TemporaryFolder folder;
    auto const pid_file = folder.path() / "pids";
    // With a session of its own the probe also leads a process group of its own, so the killpg()
    // below reaches the probe and its shared child but not this test.
    auto probe = runner().start({ .program = TERVAK_PROCESS_PROBE,
        .arguments = { pid_file.string() },
        .output = OutputHandling::inherit,
        .session = platform::SessionHandling::own_session });
    ASSERT_TRUE(probe) << probe.error();
    // Waits up to 10 seconds, 1000 times 10 ms. The probe writes under another name and then
    // replaces the file in one step, so once it exists both ids are in it.
    for (int attempt = 0; attempt < 1000 && !fs::exists(pid_file); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int detached = 0, shared = 0;
    // A file that never came leaves both at 0, which the next two checks catch before any id is
    // used in a call.
    std::ifstream(pid_file) >> detached >> shared;
    ASSERT_GT(detached, 0);
    ASSERT_GT(shared, 0);
    EXPECT_EQ(::getsid(detached), detached);
    // The shared child stays in the session of the process that started it, which is the probe and
    // not this test.
    EXPECT_EQ(::getsid(shared), (*probe)->id());

    // The way a terminal or a session manager ends a program and its group.
    ASSERT_EQ(::killpg((*probe)->id(), SIGKILL), 0);
    // The probe must have ended before the calls below. Only then are its children handed to this
    // process, and waitpid() fails for a process that is not a child of the caller.
    EXPECT_EQ((*probe)->wait()->signal, SIGKILL);
    int raw = 0;
    ASSERT_EQ(::waitpid(shared, &raw, 0), shared);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL);
    // With WNOHANG, 0 means a child that exists and has not ended. An ended one would give its id,
    // and one that is not ours -1.
    EXPECT_EQ(::waitpid(detached, &raw, WNOHANG), 0) << "the detached child must still run";

    ::kill(detached, SIGKILL);
    ::waitpid(detached, &raw, 0);
}

// A switch the launcher sets for its web view's processes (the painting on
// the processor) reaches no other child, spawned or forked; one the
// player's start had reaches every child as it came.
TEST(Process, a_variable_set_for_the_web_view_alone_reaches_a_child_only_when_the_start_had_it)
{
    struct Start {
        std::optional<std::string> given;
        std::string expected;
    };
    // The third case keeps a variable set to nothing apart from one not set: it must arrive as
    // three empty lines, not as "unset".
    for (auto const& [given, expected] : { Start { std::nullopt, "1\nunset\nunset\n" },
             Start { "player's", "player's\nplayer's\nplayer's\n" }, Start { "", "\n\n\n" } }) {
        SCOPED_TRACE(given ? "the start set \"" + *given + "\"" : "the start did not set it");
        // The start is imitated by the probe's own environment. Without a given value the variable
        // is dropped, in case this test process has it.
        ProcessSpec probe { .program = TERVAK_WEB_VIEW_ENVIRONMENT_PROBE };
        if (given)
            probe.extra_environment = { { "TERVAK_TEST_WEB_VIEW_SWITCH", *given } };
        else
            probe.dropped_environment = { "TERVAK_TEST_WEB_VIEW_SWITCH" };
        auto const output = run_captured(probe);
        EXPECT_EQ(output.status.code, 0) << output.standard_error;
        EXPECT_EQ(output.standard_output, expected);
    }
}

// Handles given to one start reach that child alone, from descriptor 3 on,
// named to it with its own process id as socket activation names them; a
// child started beside it, and any child of that child, gets neither the
// descriptors nor names for them, whatever names the launcher itself has.
TEST(Process, inherited_handles_reach_only_the_child_they_are_given_to_named_with_its_own_id)
{
    test::TemporaryFolder folder;
    test::ScopedEnvironment environment;
    // Names meant for this process, as if it had been started with a handle itself. They must be
    // replaced for the first child and removed for the second.
    environment.set("LISTEN_PID", std::to_string(::getpid()));
    environment.set("LISTEN_FDS", "1");
    environment.set("LISTEN_FDNAMES", "the-launchers-own");
    std::ofstream(folder.path() / "lock") << "the lock";
    std::ofstream(folder.path() / "socket") << "the socket";
    // Close-on-exec keeps both descriptors from children by plain inheritance, so they can arrive
    // only through inherited_handles.
    int const lock = ::open((folder.path() / "lock").c_str(), O_RDONLY | O_CLOEXEC);
    int const socket = ::open((folder.path() / "socket").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_GE(socket, 0);
    // What the child was given, and what a child of its own, started by the
    // shell, sees of it.
    std::string const report
        = "echo \"$LISTEN_PID $$ $LISTEN_FDS $LISTEN_FDNAMES\"; cat <&3; echo; cat <&4; echo;"
          " sh -c 'echo \"grandchild ${LISTEN_PID:-none} $$\"'";
    // The order of the list sets the numbers: the lock becomes 3 and the socket 4, and the names
    // are joined by a colon in the same order.
    auto const given = run_captured({ .program = "sh",
        .arguments = { "-c", report },
        .inherited_handles = { { .native = lock, .name = "ru.tervak.launcher.lock" },
            { .native = socket, .name = "ru.tervak.launcher.sock" } } });
    std::istringstream lines(given.standard_output);
    std::string process, own, count, names, lock_text, socket_text, grandchild, grandchild_id, grandchild_own;
    lines >> process >> own >> count >> names;
    // Drops the line end left behind the names; getline() would otherwise take it for an empty
    // lock text.
    lines.ignore();
    std::getline(lines, lock_text);
    std::getline(lines, socket_text);
    lines >> grandchild >> grandchild_id >> grandchild_own;
    // The id is known only once the child exists, so it cannot be written into an environment
    // prepared beforehand in this process.
    EXPECT_EQ(process, own) << given.standard_output;
    EXPECT_EQ(count, "2");
    EXPECT_EQ(names, "ru.tervak.launcher.lock:ru.tervak.launcher.sock");
    EXPECT_EQ(lock_text, "the lock");
    EXPECT_EQ(socket_text, "the socket");
    EXPECT_EQ(grandchild, "grandchild");
    // The grandchild may still see LISTEN_PID, but by the convention the names count only for the
    // process whose id it holds.
    EXPECT_NE(grandchild_id, grandchild_own) << "the names are the child's, never its child's";

    // Started while both descriptors are still open here, so a leak would show. `exec` puts ls in
    // the shell's place, and it lists what that child itself was given.
    auto const beside = run_captured({ .program = "sh",
        .arguments = { "-c",
            "echo \"${LISTEN_PID:-none} ${LISTEN_FDS:-none} ${LISTEN_FDNAMES:-none}\"; exec ls "
            "/proc/self/fd" } });
    // 3 is the one ls opens to read the folder.
    EXPECT_EQ(beside.standard_output, "none none none\n0\n1\n2\n3\n");
    ::close(lock);
    ::close(socket);
}
