#include "platform/process.h"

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
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tervak::platform {

namespace {

using linux_backend::UniqueFd;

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
    while (::waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR)
            return failure(last_os_error_text());
    }
    return exit_status_of(raw);
}

// The child's environment: ours without the names it overrides, then its own.
std::vector<std::string> child_environment(ProcessSpec const& spec)
{
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view const text(*entry);
        std::string_view const name = text.substr(0, text.find('='));
        bool overridden = std::ranges::find(spec.dropped_environment, name) != spec.dropped_environment.end();
        for (auto const& [extra_name, value] : spec.extra_environment)
            overridden = overridden || name == extra_name;
        if (!overridden)
            entries.emplace_back(text);
    }
    for (auto const& [name, value] : spec.extra_environment)
        entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// posix_spawn's attribute and file-action objects, destroyed on every path out.
class SpawnSetup {
public:
    SpawnSetup()
    {
        ::posix_spawnattr_init(&attributes);
        ::posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup()
    {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(SpawnSetup const&) = delete;
    SpawnSetup& operator=(SpawnSetup const&) = delete;

    posix_spawnattr_t attributes {};
    posix_spawn_file_actions_t actions {};
};

struct OutputPipes {
    UniqueFd output_read, output_write, error_read, error_write;
};

Result<OutputPipes> make_output_pipes()
{
    OutputPipes pipes;
    std::array<int, 2> output {}, error {};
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

int describe_streams(SpawnSetup& setup, ProcessSpec const& spec, OutputPipes const* pipes)
{
    auto* actions = &setup.actions;
    int result = ::posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (result == 0 && spec.output == OutputHandling::discard) {
        result = ::posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (result == 0)
            result = ::posix_spawn_file_actions_adddup2(actions, STDOUT_FILENO, STDERR_FILENO);
    } else if (result == 0 && spec.output == OutputHandling::capture && pipes != nullptr) {
        result = ::posix_spawn_file_actions_adddup2(actions, pipes->output_write.get(), STDOUT_FILENO);
        if (result == 0)
            result = ::posix_spawn_file_actions_adddup2(actions, pipes->error_write.get(), STDERR_FILENO);
    }
    if (result == 0 && spec.standard_output_file != nullptr)
        result = ::posix_spawn_file_actions_adddup2(
            actions, static_cast<int>(spec.standard_output_file->native_handle()), STDOUT_FILENO);
    if (result == 0 && spec.working_folder)
        result = ::posix_spawn_file_actions_addchdir_np(actions, spec.working_folder->c_str());
    // Descriptors the launcher's libraries opened without O_CLOEXEC stay ours.
    if (result == 0)
        result = ::posix_spawn_file_actions_addclosefrom_np(actions, 3);
    return result;
}

int describe_attributes(SpawnSetup& setup, ProcessSpec const& spec)
{
    // The child starts with default signal handling and nothing blocked,
    // whatever the launcher ignores (SIGPIPE) or blocks in its threads.
    sigset_t all_signals, no_signals;
    sigfillset(&all_signals);
    sigemptyset(&no_signals);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (spec.session == SessionHandling::own_session)
        flags = static_cast<short>(flags | POSIX_SPAWN_SETSID);
    int result = ::posix_spawnattr_setflags(&setup.attributes, flags);
    if (result == 0)
        result = ::posix_spawnattr_setsigmask(&setup.attributes, &no_signals);
    if (result == 0)
        result = ::posix_spawnattr_setsigdefault(&setup.attributes, &all_signals);
    return result;
}

Result<pid_t> spawn(ProcessSpec const& spec, OutputPipes const* pipes)
{
    if (spec.program.empty())
        return failure(os_error_text(ENOENT));
    std::filesystem::path program = spec.program;
    bool const bare_name = !spec.program.has_parent_path();
    if (!bare_name && program.is_relative()) {
        std::error_code error;
        program = std::filesystem::absolute(program, error);
        if (error)
            return failure(os_error_text(error.value()));
    }

    std::vector<std::string> argument_texts { spec.program.string() };
    argument_texts.insert(argument_texts.end(), spec.arguments.begin(), spec.arguments.end());
    auto environment_texts = child_environment(spec);
    auto argv = pointers_to(argument_texts);
    auto envp = pointers_to(environment_texts);

    SpawnSetup setup;
    if (int const result = describe_streams(setup, spec, pipes); result != 0)
        return failure(os_error_text(result));
    if (int const result = describe_attributes(setup, spec); result != 0)
        return failure(os_error_text(result));

    pid_t pid = 0;
    int const result = bare_name
        ? ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data())
        : ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (result != 0)
        return failure(os_error_text(result));
    return pid;
}

// The limits of a child that asks for them, as soft limits: they guard
// against what the child is given to read, not against the program itself.
// The child already runs: a start that must not be outrun leaves its watcher
// to compare sizes as well.
Result<void> lower_soft_limit(pid_t pid, __rlimit_resource resource, rlim_t value)
{
    rlimit limit {};
    if (::prlimit(pid, resource, nullptr, &limit) != 0)
        return failure(last_os_error_text());
    limit.rlim_cur = std::min(value, limit.rlim_max);
    if (::prlimit(pid, resource, &limit, nullptr) != 0)
        return failure(last_os_error_text());
    return {};
}

Result<void> limit_child(pid_t pid, ProcessSpec const& spec)
{
    if (!spec.file_size_limit)
        return {};
    TRY(lower_soft_limit(pid, RLIMIT_CORE, 0));
    return lower_soft_limit(pid, RLIMIT_FSIZE, static_cast<rlim_t>(*spec.file_size_limit));
}

// A run whose limits cannot be set does not go on without them.
Result<void> limit_or_end(pid_t pid, ProcessSpec const& spec)
{
    auto limited = limit_child(pid, spec);
    if (!limited) {
        ::kill(pid, SIGKILL);
        (void)wait_for(pid);
    }
    return limited;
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
            if (watched[index].fd < 0 || watched[index].revents == 0)
                continue;
            ssize_t const got = ::read(watched[index].fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                watched[index].fd = -1;
                --open_streams;
                continue;
            }
            sinks[index]->append(buffer.data(), static_cast<std::size_t>(got));
        }
    }
    return {};
}

class SpawnedChild final : public ChildProcess {
public:
    SpawnedChild(pid_t pid, SessionHandling session)
        : m_pid(pid)
        , m_session(session)
    {
    }
    ~SpawnedChild() override
    {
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
        linux_backend::UniqueFd const descriptor(static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0)));
        if (!descriptor.valid())
            return ChildProcess::wait_at_most(limit);
        auto const milliseconds = std::chrono::ceil<std::chrono::milliseconds>(limit).count();
        pollfd watched { .fd = descriptor.get(), .events = POLLIN, .revents = 0 };
        if (::poll(&watched, 1, static_cast<int>(std::clamp<std::int64_t>(milliseconds, 0, INT32_MAX))) < 0
            && errno != EINTR)
            return failure(last_os_error_text());
        return try_wait();
    }

    Result<void> kill() override
    {
        // Once reaped, the id may already belong to another process.
        if (m_status)
            return {};
        if (::kill(m_pid, SIGKILL) != 0 && errno != ESRCH)
            return failure(last_os_error_text());
        return {};
    }

private:
    pid_t m_pid;
    SessionHandling m_session;
    std::optional<ExitStatus> m_status;
};

// A built-in tool's output goes where a child's would have gone.
ProcessOutput delivered(ProcessOutput output, OutputHandling handling)
{
    if (handling == OutputHandling::inherit) {
        for (auto const& [fd, text] : { std::pair { STDOUT_FILENO, &output.standard_output },
                 std::pair { STDERR_FILENO, &output.standard_error } }) {
            std::string_view rest = *text;
            while (!rest.empty()) {
                ssize_t const written = ::write(fd, rest.data(), rest.size());
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0)
                    break;
                rest.remove_prefix(static_cast<std::size_t>(written));
            }
        }
    }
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
        if (spec.output == OutputHandling::capture)
            return failure(os_error_text(EINVAL));
        // The built-in registry tool answers run() only; no program of that
        // name on PATH may stand in for it.
        if (linux_backend::is_reg_tool(spec.program))
            return failure(os_error_text(ENOTSUP));
        auto const started = TRY(linux_backend::spec_to_start(spec));
        pid_t const pid = TRY(spawn(started, nullptr));
        auto child = std::make_unique<SpawnedChild>(pid, started.session);
        TRY(limit_child(pid, started));
        return std::unique_ptr<ChildProcess>(std::move(child));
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
            pid_t const pid = TRY(spawn(spec, nullptr));
            TRY(limit_or_end(pid, spec));
            return ProcessOutput { TRY(wait_for(pid)), {}, {} };
        }
        auto pipes = TRY(make_output_pipes());
        pid_t const pid = TRY(spawn(spec, &pipes));
        TRY(limit_or_end(pid, spec));
        pipes.output_write.reset();
        pipes.error_write.reset();
        ProcessOutput output;
        auto drained = drain(pipes, output);
        output.status = TRY(wait_for(pid));
        TRY(std::move(drained));
        return output;
    }
};

} // namespace

ProcessRunner& system_process_runner()
{
    static SystemProcessRunner instance;
    return instance;
}

} // namespace tervak::platform
