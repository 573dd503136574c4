/*
 * Runs programs as child processes, either to their end or behind a handle. run() first looks for
 * the built-in tasklist and registry tools; other requests go through spec_to_start and
 * start_child, after which it reads the output, if captured, and reaps the child. start() instead
 * gives the new id to a SpawnedChild, which reaps it later. A child can be reaped only once, and
 * its id may then be used again by the system, so its status is kept from that moment on.
 */
#include "platform/process.h"

#include "platform/linux/child_start.h"
#include "platform/linux/process_descriptor.h"
#include "platform/linux/reg_emulation.h"
#include "platform/linux/tasklist_emulation.h"
#include "platform/linux/unique_fd.h"
#include "platform/linux/windows_program_start.h"
#include "platform/os_error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tervak::platform {

namespace {

using linux_backend::UniqueFd;

// Sets the code or the signal, never both: a child that calls exit(3) gives code 3, one ended by
// SIGKILL gives signal 9.
ExitStatus exit_status_of(int raw)
{
    ExitStatus status;
    if (WIFEXITED(raw))
        status.code = WEXITSTATUS(raw);
    else if (WIFSIGNALED(raw))
        status.signal = WTERMSIG(raw);
    return status;
}

Result<ExitStatus> wait_for(pid_t pid)
{
    int raw = 0;
    // A signal handled in this thread can break the wait off while the child still runs, so EINTR
    // only means to ask again.
    while (::waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR)
            return failure(last_os_error_text());
    }
    return exit_status_of(raw);
}

struct OutputPipes {
    UniqueFd output_read, output_write, error_read, error_write;
};

Result<OutputPipes> make_output_pipes()
{
    OutputPipes pipes;
    std::array<int, 2> output {}, error {};
    // O_CLOEXEC keeps these ends out of other programs started meanwhile. One that inherited a
    // write end would hold the pipe open after the child's end, and drain would go on waiting.
    if (::pipe2(output.data(), O_CLOEXEC) != 0)
        return failure(last_os_error_text());
    pipes.output_read = UniqueFd(output[0]);
    pipes.output_write = UniqueFd(output[1]);
    if (::pipe2(error.data(), O_CLOEXEC) != 0)
        return failure(last_os_error_text());
    pipes.error_read = UniqueFd(error[0]);
    pipes.error_write = UniqueFd(error[1]);
    return pipes;
}

// Reads both pipes to their end, whichever the child fills first, so that a
// child writing much to one stream never blocks on the other.
Result<void> drain(OutputPipes& pipes, ProcessOutput& output)
{
    std::array<pollfd, 2> watched { pollfd { pipes.output_read.get(), POLLIN, 0 },
        pollfd { pipes.error_read.get(), POLLIN, 0 } };
    std::array<std::string*, 2> sinks { &output.standard_output, &output.standard_error };
    int open_streams = 2;
    std::array<char, 65536> buffer {};
    while (open_streams > 0) {
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return failure(last_os_error_text());
        }
        for (std::size_t index = 0; index < watched.size(); ++index) {
            // Any event counts, not POLLIN alone: a pipe whose write ends are all closed may
            // report just POLLHUP, and the read then answers 0.
            if (watched[index].fd < 0 || watched[index].revents == 0)
                continue;
            ssize_t const got = ::read(watched[index].fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                // poll passes over an entry with a negative descriptor, so the finished stream no
                // longer wakes the loop while the other goes on.
                watched[index].fd = -1;
                --open_streams;
                continue;
            }
            sinks[index]->append(buffer.data(), static_cast<std::size_t>(got));
        }
    }
    return {};
}

// Holds one child by its id. m_status stays empty until the child is reaped and is never cleared
// afterwards; every method that would wait for or signal the id looks at it first.
class SpawnedChild final : public ChildProcess {
public:
    SpawnedChild(pid_t pid, SessionHandling session)
        : m_pid(pid)
        , m_session(session)
    {
    }
    ~SpawnedChild() override
    {
        // A child in a session of its own outlives its handle. Any other is killed and then waited
        // for, since a killed child stays a zombie until it is reaped.
        if (m_status || m_session == SessionHandling::own_session)
            return;
        (void)kill();
        (void)wait();
    }
    SpawnedChild(SpawnedChild const&) = delete;
    SpawnedChild& operator=(SpawnedChild const&) = delete;

    int id() const override { return m_pid; }

    Result<std::optional<ExitStatus>> try_wait() override
    {
        if (m_status)
            return m_status;
        int raw = 0;
        pid_t result = 0;
        do
            result = ::waitpid(m_pid, &raw, WNOHANG);
        while (result < 0 && errno == EINTR);
        if (result < 0)
            return failure(last_os_error_text());
        // WNOHANG answers 0 while the child still runs: an empty status, not a failure.
        if (result == 0)
            return std::optional<ExitStatus> {};
        m_status = exit_status_of(raw);
        return m_status;
    }

    Result<ExitStatus> wait() override
    {
        if (!m_status)
            m_status = TRY(wait_for(m_pid));
        return *m_status;
    }

    Result<std::optional<ExitStatus>> wait_at_most(std::chrono::nanoseconds limit) override
    {
        if (m_status)
            return m_status;
        // A process descriptor becomes readable when the child ends, so the
        // wait ends then and not at the next look.
        auto const descriptor = linux_backend::open_process_descriptor(m_pid);
        // Without a process descriptor, as on a kernel before 5.3, the base class does the
        // waiting.
        if (!descriptor.valid())
            return ChildProcess::wait_at_most(limit);
        // Rounded up, so that 300 microseconds poll for 1 ms and not for 0, which would not wait
        // at all. The clamp keeps a negative limit from meaning "for ever" to poll, and a huge one
        // within its int, about 24 days.
        auto const milliseconds = std::chrono::ceil<std::chrono::milliseconds>(limit).count();
        pollfd watched { .fd = descriptor.get(), .events = POLLIN, .revents = 0 };
        if (::poll(&watched, 1, static_cast<int>(std::clamp<std::int64_t>(milliseconds, 0, INT32_MAX))) < 0
            && errno != EINTR)
            return failure(last_os_error_text());
        // The child's end and a time-out both lead here; try_wait tells them apart and reaps the
        // child if it has ended.
        return try_wait();
    }

    Result<void> kill() override
    {
        // Once reaped, the id may already belong to another process.
        if (m_status)
            return {};
        // ESRCH means that there is nothing left to kill, which is what the caller wanted.
        if (::kill(m_pid, SIGKILL) != 0 && errno != ESRCH)
            return failure(last_os_error_text());
        return {};
    }

private:
    pid_t m_pid;
    SessionHandling m_session;
    std::optional<ExitStatus> m_status;
};

// A built-in tool's output goes to the caller that captures it, and nowhere
// else: the launcher is a windowed program, and what a Windows tool started
// with its standard handles prints reaches no one there. The launcher's own
// standard output is no place for it either; the command host's holds only
// its JSON lines.
ProcessOutput delivered(ProcessOutput output, OutputHandling handling)
{
    if (handling != OutputHandling::capture) {
        output.standard_output.clear();
        output.standard_error.clear();
    }
    return output;
}

class SystemProcessRunner final : public ProcessRunner {
public:
    Result<std::unique_ptr<ChildProcess>> start(ProcessSpec const& spec) override
    {
        // The handle that start() answers has no way to pass output on, so a request to capture is
        // refused at once.
        if (spec.output == OutputHandling::capture)
            return failure(os_error_text(EINVAL));
        // The built-in registry tool answers run() only; no program of that
        // name on PATH may stand in for it.
        if (linux_backend::is_reg_tool(spec.program))
            return failure(os_error_text(ENOTSUP));
        auto const started = TRY(linux_backend::spec_to_start(spec));
        pid_t const pid = TRY(linux_backend::start_child(started, nullptr));
        return std::unique_ptr<ChildProcess>(std::make_unique<SpawnedChild>(pid, started.session));
    }

    Result<ProcessOutput> run(ProcessSpec const& requested) override
    {
        if (linux_backend::is_tasklist(requested.program))
            return linux_backend::run_tasklist(requested.arguments);
        if (linux_backend::is_reg_tool(requested.program))
            return delivered(
                linux_backend::run_reg_tool(requested.arguments, current_user_registry()), requested.output);
        auto const spec = TRY(linux_backend::spec_to_start(requested));
        if (spec.output != OutputHandling::capture) {
            pid_t const pid = TRY(linux_backend::start_child(spec, nullptr));
            // Nothing was captured, so both texts are empty and only the status tells anything.
            return ProcessOutput { TRY(wait_for(pid)), {}, {} };
        }
        auto pipes = TRY(make_output_pipes());
        linux_backend::CapturePipes const capture { pipes.output_write.get(), pipes.error_write.get() };
        pid_t const pid = TRY(linux_backend::start_child(spec, &capture));
        // The child has its own copies of the write ends. As long as this process kept these open,
        // the reads would never reach the end, and drain would wait for good.
        pipes.output_write.reset();
        pipes.error_write.reset();
        ProcessOutput output;
        // Read before the wait: a child that has filled a pipe blocks until someone reads, and
        // would never end if it were waited for first. A failure to read is held back until the
        // child is reaped, so that it does not stay behind as a zombie.
        auto drained = drain(pipes, output);
        output.status = TRY(wait_for(pid));
        TRY(std::move(drained));
        return output;
    }
};

} // namespace

// The one runner is made at the first call, once even if several threads call together, and holds
// no state of its own.
ProcessRunner& system_process_runner()
{
    static SystemProcessRunner instance;
    return instance;
}

} // namespace tervak::platform
