/*
 * Starts child programs for tests and collects their ends. Starting gives a pid that the caller
 * must reap through one of the waiting functions. A pid can be reaped once, and its exit status
 * goes to whichever call reaps it.
 */
#include "support/test_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tervak::test {

pid_t start_program(std::vector<std::string> const& arguments, std::filesystem::path const& output,
    std::optional<std::filesystem::path> const& working_folder)
{
    std::vector<char*> argv;
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(
        &actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // After the opens, so that a relative `output` still counts from this process's folder.
    if (working_folder)
        posix_spawn_file_actions_addchdir_np(&actions, working_folder->c_str());
    pid_t pid = 0;
    // posix_spawn returns the error number itself, hence strerror(status) below and not errno.
    int const status = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0)
        throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(status));
    return pid;
}

int run_program(std::vector<std::string> const& arguments, std::filesystem::path const& output,
    std::optional<std::filesystem::path> const& working_folder)
{
    auto const pid = start_program(arguments, output, working_folder);
    int status = 0;
    // A signal handler can interrupt the wait, so EINTR means waiting again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool program_running(pid_t pid)
{
    int status = 0;
    // Zero means still running. Reaping returns the pid once and later calls get -1, so both read
    // as ended; the exit status is dropped here.
    return waitpid(pid, &status, WNOHANG) == 0;
}

int wait_for_exit(pid_t pid, std::chrono::milliseconds limit)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (std::chrono::steady_clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void stop_program(pid_t pid)
{
    // kill treats zero and negative pids as process groups, so those are turned away before a
    // signal is sent.
    if (pid <= 0 || !program_running(pid))
        return;
    kill(pid, SIGTERM);
    // 200 checks 10 ms apart give the program about two seconds to end after SIGTERM.
    for (int i = 0; i < 200; ++i) {
        if (!program_running(pid))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

} // namespace tervak::test
