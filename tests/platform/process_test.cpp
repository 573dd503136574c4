#include "platform/process.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tervak;
using platform::OutputHandling;
using platform::ProcessSpec;
namespace fs = std::filesystem;

namespace {

platform::ProcessRunner& runner() { return platform::system_process_runner(); }

platform::ProcessOutput run_captured(ProcessSpec spec)
{
    spec.output = OutputHandling::capture;
    auto output = runner().run(spec);
    EXPECT_TRUE(output) << output.error();
    return output ? *output : platform::ProcessOutput {};
}

} // namespace

TEST(Process, the_child_runs_in_the_given_working_folder)
{
    test::TemporaryFolder folder;
    auto const output = run_captured({ .program = "pwd", .working_folder = folder.path() });
    EXPECT_EQ(output.standard_output, fs::canonical(folder.path()).string() + "\n");
    EXPECT_EQ(output.status.code, 0);
}

TEST(Process, extra_environment_reaches_the_child_only_and_replaces_a_variable_of_the_same_name)
{
    test::ScopedEnvironment environment;
    environment.set("TERVAK_TEST_REPLACED", "parent");
    environment.unset("TERVAK_TEST_CHILD_ONLY");
    auto const output = run_captured({ .program = "sh",
        .arguments = { "-c",
            "echo \"$TERVAK_TEST_CHILD_ONLY/$TERVAK_TEST_REPLACED\"; env | grep -c "
            "'^TERVAK_TEST_REPLACED='" },
        .extra_environment
        = { { "TERVAK_TEST_CHILD_ONLY", "child value" }, { "TERVAK_TEST_REPLACED", "child" } } });
    EXPECT_EQ(output.standard_output, "child value/child\n1\n");
    EXPECT_EQ(std::getenv("TERVAK_TEST_CHILD_ONLY"), nullptr);
    EXPECT_STREQ(std::getenv("TERVAK_TEST_REPLACED"), "parent");
}

TEST(Process, arguments_reach_the_program_as_they_are_without_a_shell)
{
    auto const output = run_captured(
        { .program = "printf", .arguments = { "%s|", "two words", "$HOME", "; rm -rf x", "`id`", "\"q\"" } });
    EXPECT_EQ(output.standard_output, "two words|$HOME|; rm -rf x|`id`|\"q\"|");
}

TEST(Process, a_missing_program_or_working_folder_fails_with_the_systems_text)
{
    for (auto const& spec : { ProcessSpec { .program = "tervak-no-such-program" },
             ProcessSpec { .program = "/nonexistent/folder/program" },
             ProcessSpec { .program = "true", .working_folder = fs::path("/nonexistent/folder") } }) {
        auto const started = runner().start(spec);
        ASSERT_FALSE(started) << spec.program;
        EXPECT_EQ(started.error(), "No such file or directory (os error 2)");
        EXPECT_EQ(runner().run(spec).error(), "No such file or directory (os error 2)");
    }
}

TEST(Process, exit_codes_and_ending_signals_are_reported)
{
    auto const exited = runner().run({ .program = "sh", .arguments = { "-c", "exit 7" } });
    ASSERT_TRUE(exited) << exited.error();
    EXPECT_EQ(exited->status.code, 7);
    EXPECT_EQ(exited->status.signal, std::nullopt);
    EXPECT_FALSE(exited->status.success());

    auto const signalled = runner().run({ .program = "sh", .arguments = { "-c", "kill -TERM $$" } });
    ASSERT_TRUE(signalled) << signalled.error();
    EXPECT_EQ(signalled->status.code, std::nullopt);
    EXPECT_EQ(signalled->status.signal, SIGTERM);
}

TEST(Process, try_wait_answers_none_while_running_and_kill_ends_the_child)
{
    auto child = runner().start({ .program = "sleep", .arguments = { "30" } });
    ASSERT_TRUE(child) << child.error();
    auto const running = (*child)->try_wait();
    ASSERT_TRUE(running) << running.error();
    EXPECT_EQ(*running, std::nullopt);
    ASSERT_TRUE((*child)->kill());
    auto const status = (*child)->wait();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->signal, SIGKILL);
    EXPECT_EQ((*child)->try_wait()->value().signal, SIGKILL);
    EXPECT_TRUE((*child)->kill()) << "killing an ended child is no failure";
}

// A pid that names neither a running child nor a zombie is gone for good.
bool reaped(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST(Process, a_child_of_the_launchers_session_dropped_unreaped_is_ended_and_reaped)
{
    pid_t pid = 0;
    {
        auto child = runner().start({ .program = "sleep", .arguments = { "30" } });
        ASSERT_TRUE(child) << child.error();
        pid = (*child)->id();
    }
    EXPECT_TRUE(reaped(pid));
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
    EXPECT_EQ(::kill(pid, 0), 0);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

TEST(Process, dropped_variables_do_not_reach_the_child)
{
    test::ScopedEnvironment environment;
    environment.set("TERVAK_TEST_DROPPED", "-f -v");
    environment.set("TERVAK_TEST_KEPT", "kept");
    auto const output = run_captured({ .program = "sh",
        .arguments = { "-c", "echo \"${TERVAK_TEST_DROPPED-unset}/$TERVAK_TEST_KEPT\"" },
        .dropped_environment = { "TERVAK_TEST_DROPPED" } });
    EXPECT_EQ(output.standard_output, "unset/kept\n");
}

TEST(Process, a_child_that_writes_past_its_file_size_limit_is_stopped_there)
{
    test::TemporaryFolder folder;
    auto const output_file = folder.path() / "out";
    auto child = runner().start({ .program = "sh",
        .arguments = { "-c", "head -c 1048576 /dev/zero > \"$0\"", output_file.string() },
        .file_size_limit = 4096 });
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE((*child)->wait());
    EXPECT_LE(fs::file_size(output_file), 4096u);
}

TEST(Process, both_streams_are_captured_apart_even_when_each_holds_megabytes)
{
    auto const output = run_captured({ .program = "sh",
        .arguments = { "-c", "head -c 3000000 /dev/zero; echo err >&2; head -c 2000000 /dev/zero >&2" } });
    EXPECT_EQ(output.standard_output.size(), 3000000u);
    EXPECT_EQ(output.standard_error.size(), 2000004u);
    EXPECT_TRUE(output.standard_error.starts_with("err\n"));
}

TEST(Process, discarded_output_goes_nowhere_and_stdin_is_empty)
{
    auto const output
        = runner().run({ .program = "sh", .arguments = { "-c", "echo lost; read line && exit 3; exit 0" } });
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(output->status.code, 0);
    EXPECT_TRUE(output->standard_output.empty());
    // start() cannot capture: nobody would read the pipe.
    EXPECT_FALSE(runner().start({ .program = "true", .output = OutputHandling::capture }));
}

TEST(Process, a_given_output_file_gets_the_standard_output_and_the_file_size_limit_holds_there)
{
    test::TemporaryFolder folder;
    auto const path = folder.path() / "out";
    auto file = platform::WritableFile::open(path, platform::WriteStart::truncate);
    ASSERT_TRUE(file) << file.error();
    auto const written = runner().run({ .program = "sh",
        .arguments = { "-c", "printf 'to the file'; echo lost >&2" },
        .standard_output_file = &*file });
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written->status.code, 0);
    auto bounded = runner().start({ .program = "head",
        .arguments = { "-c", "1048576", "/dev/zero" },
        .file_size_limit = 4096,
        .standard_output_file = &*file });
    ASSERT_TRUE(bounded) << bounded.error();
    auto const ended = (*bounded)->wait();
    ASSERT_TRUE(ended) << ended.error();
    EXPECT_EQ(ended->signal, SIGXFSZ);
    ASSERT_TRUE(file->close());
    std::ifstream in(path, std::ios::binary);
    std::string const bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(bytes.starts_with("to the file")) << bytes.substr(0, 40);
    EXPECT_LE(bytes.size(), 4096u);
}

TEST(Process, a_child_in_its_own_session_survives_the_end_of_its_parents_process_group)
{
    // Orphans are handed to this process, so the test can tell which of them lives.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    test::TemporaryFolder folder;
    auto const pid_file = folder.path() / "pids";
    auto probe = runner().start({ .program = TERVAK_PROCESS_PROBE,
        .arguments = { pid_file.string() },
        .output = OutputHandling::inherit,
        .session = platform::SessionHandling::own_session });
    ASSERT_TRUE(probe) << probe.error();
    for (int attempt = 0; attempt < 1000 && !fs::exists(pid_file); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int detached = 0, shared = 0;
    std::ifstream(pid_file) >> detached >> shared;
    ASSERT_GT(detached, 0);
    ASSERT_GT(shared, 0);
    EXPECT_EQ(::getsid(detached), detached);
    EXPECT_EQ(::getsid(shared), (*probe)->id());

    // The way a terminal or a session manager ends a program and its group.
    ASSERT_EQ(::killpg((*probe)->id(), SIGKILL), 0);
    EXPECT_EQ((*probe)->wait()->signal, SIGKILL);
    int raw = 0;
    ASSERT_EQ(::waitpid(shared, &raw, 0), shared);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL);
    EXPECT_EQ(::waitpid(detached, &raw, WNOHANG), 0) << "the detached child must still run";

    ::kill(detached, SIGKILL);
    ::waitpid(detached, &raw, 0);
}
