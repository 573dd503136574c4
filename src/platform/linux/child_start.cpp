#include "platform/linux/child_start.h"

#include "platform/linux/socket_activation.h"
#include "platform/linux/unique_fd.h"
#include "platform/os_error.h"
#include "platform/web_view_environment.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <ranges>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace tervak::platform::linux_backend {

namespace {

// The child's environment: ours without the names it overrides, then its
// own. The names of passed descriptors are never ours to pass on: a child
// has them only for the descriptors it is given itself; nor are the switches
// the launcher set for its web view's processes alone.
std::vector<std::string> child_environment(ProcessSpec const& spec)
{
    auto const& web_view_only = web_view_only_variables();
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view const text(*entry);
        std::string_view const name = text.substr(0, text.find('='));
        bool overridden = std::ranges::find(spec.dropped_environment, name) != spec.dropped_environment.end()
            || std::ranges::find(passed_variables, name) != passed_variables.end()
            || std::ranges::find(web_view_only, name) != web_view_only.end();
        for (auto const& [extra_name, value] : spec.extra_environment)
            overridden = overridden || name == extra_name;
        if (!overridden)
            entries.emplace_back(text);
    }
    for (auto const& [name, value] : spec.extra_environment)
        entries.push_back(name + "=" + value);
    return entries;
}

// Room for the decimal digits of any process id and the NUL after them.
constexpr std::size_t process_id_room = 24;

// The names of the descriptors handed to the child, and room for the id of
// the process they are for, which only the child itself knows: it writes its
// id there between its fork and its exec. Answers that entry's index.
Result<std::optional<std::size_t>> name_passed_descriptors(
    ProcessSpec const& spec, std::vector<std::string>& entries)
{
    auto const& handles = spec.inherited_handles;
    if (handles.empty())
        return std::optional<std::size_t> {};
    if (std::ssize(handles) > passed_descriptor_limit)
        return failure(os_error_text(EMFILE));
    std::string names;
    for (auto const& handle : handles) {
        if (handle.name.find_first_of(":=") != std::string::npos || handle.native < 0)
            return failure(os_error_text(EINVAL));
        names += (names.empty() ? "" : ":") + handle.name;
    }
    entries.push_back(std::string(passed_count_variable) + "=" + std::to_string(handles.size()));
    entries.push_back(std::string(passed_names_variable) + "=" + names);
    entries.push_back(std::string(passed_process_variable) + "=" + std::string(process_id_room, '\0'));
    return std::optional(entries.size() - 1);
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

// One step of the child's stream set-up, taken in order: `target` becomes a
// copy of `source`, or /dev/null opened with `null_mode` when there is none.
struct StreamStep {
    int target;
    int source = -1;
    int null_mode = O_RDONLY;
};

struct SoftLimit {
    __rlimit_resource resource;
    rlimit value;
};

// All the child is given before its program runs, told once for either way
// of starting it.
struct ChildSetup {
    std::vector<StreamStep> streams;
    char const* working_folder = nullptr;
    SessionHandling session = SessionHandling::shared;
    std::vector<SoftLimit> limits;
    // The descriptors the child gets from 3 on, in this order.
    std::vector<int> passed;
};

// The limits of a child that asks for them, as soft limits under the
// launcher's hard ones: they guard against what the child is given to read,
// not against the program itself.
Result<std::vector<SoftLimit>> soft_limits(ProcessSpec const& spec)
{
    std::vector<SoftLimit> limits;
    if (!spec.file_size_limit)
        return limits;
    for (auto const& [resource, value] : { std::pair { RLIMIT_CORE, rlim_t { 0 } },
             std::pair { RLIMIT_FSIZE, static_cast<rlim_t>(*spec.file_size_limit) } }) {
        rlimit limit {};
        if (::getrlimit(resource, &limit) != 0)
            return failure(last_os_error_text());
        limit.rlim_cur = std::min(value, limit.rlim_max);
        limits.push_back({ resource, limit });
    }
    return limits;
}

Result<ChildSetup> child_setup(ProcessSpec const& spec, CapturePipes const* capture)
{
    ChildSetup setup { .streams = {},
        .working_folder = spec.working_folder ? spec.working_folder->c_str() : nullptr,
        .session = spec.session,
        .limits = TRY(soft_limits(spec)),
        .passed = {} };
    for (auto const& handle : spec.inherited_handles)
        setup.passed.push_back(static_cast<int>(handle.native));
    setup.streams.push_back({ .target = STDIN_FILENO, .null_mode = O_RDONLY });
    if (spec.output == OutputHandling::discard) {
        setup.streams.push_back({ .target = STDOUT_FILENO, .null_mode = O_WRONLY });
        setup.streams.push_back({ .target = STDERR_FILENO, .source = STDOUT_FILENO });
    } else if (spec.output == OutputHandling::capture && capture != nullptr) {
        setup.streams.push_back({ .target = STDOUT_FILENO, .source = capture->output });
        setup.streams.push_back({ .target = STDERR_FILENO, .source = capture->error });
    }
    if (spec.standard_output_file != nullptr)
        setup.streams.push_back({ .target = STDOUT_FILENO,
            .source = static_cast<int>(spec.standard_output_file->native_handle()) });
    return setup;
}

// The program as execve takes it. A bare name is looked up on the launcher's
// PATH; a relative path with a folder counts from the launcher's working
// folder, not the child's.
struct Invocation {
    std::filesystem::path program;
    bool bare_name = false;
    std::vector<std::string> argument_texts;
    std::vector<std::string> environment_texts;
    // The entry the child writes its own process id into, with passed
    // descriptors.
    std::optional<std::size_t> process_id_entry;
};

Result<Invocation> invocation_of(ProcessSpec const& spec)
{
    if (spec.program.empty())
        return failure(os_error_text(ENOENT));
    Invocation invocation { .program = spec.program,
        .bare_name = !spec.program.has_parent_path(),
        .argument_texts = { spec.program.string() },
        .environment_texts = child_environment(spec),
        .process_id_entry = {} };
    invocation.process_id_entry = TRY(name_passed_descriptors(spec, invocation.environment_texts));
    if (!invocation.bare_name && invocation.program.is_relative()) {
        std::error_code error;
        invocation.program = std::filesystem::absolute(invocation.program, error);
        if (error)
            return failure(os_error_text(error.value()));
    }
    invocation.argument_texts.insert(
        invocation.argument_texts.end(), spec.arguments.begin(), spec.arguments.end());
    return invocation;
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

int describe_streams(SpawnSetup& spawn, ChildSetup const& setup)
{
    auto* actions = &spawn.actions;
    int result = 0;
    for (auto const& step : setup.streams) {
        if (result == 0)
            result = step.source < 0
                ? ::posix_spawn_file_actions_addopen(actions, step.target, "/dev/null", step.null_mode, 0)
                : ::posix_spawn_file_actions_adddup2(actions, step.source, step.target);
    }
    if (result == 0 && setup.working_folder != nullptr)
        result = ::posix_spawn_file_actions_addchdir_np(actions, setup.working_folder);
    // Descriptors the launcher's libraries opened without O_CLOEXEC stay ours.
    if (result == 0)
        result = ::posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
    return result;
}

int describe_attributes(SpawnSetup& spawn, ChildSetup const& setup)
{
    // The child starts with default signal handling and nothing blocked,
    // whatever the launcher ignores (SIGPIPE) or blocks in its threads.
    sigset_t all_signals, no_signals;
    sigfillset(&all_signals);
    sigemptyset(&no_signals);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (setup.session == SessionHandling::own_session)
        flags = static_cast<short>(flags | POSIX_SPAWN_SETSID);
    int result = ::posix_spawnattr_setflags(&spawn.attributes, flags);
    if (result == 0)
        result = ::posix_spawnattr_setsigmask(&spawn.attributes, &no_signals);
    if (result == 0)
        result = ::posix_spawnattr_setsigdefault(&spawn.attributes, &all_signals);
    return result;
}

Result<pid_t> spawned(ChildSetup const& setup, Invocation& invocation)
{
    SpawnSetup spawn;
    if (int const result = describe_streams(spawn, setup); result != 0)
        return failure(os_error_text(result));
    if (int const result = describe_attributes(spawn, setup); result != 0)
        return failure(os_error_text(result));
    auto argv = pointers_to(invocation.argument_texts);
    auto envp = pointers_to(invocation.environment_texts);
    char const* program = invocation.program.c_str();
    pid_t pid = 0;
    int const result = invocation.bare_name
        ? ::posix_spawnp(&pid, program, &spawn.actions, &spawn.attributes, argv.data(), envp.data())
        : ::posix_spawn(&pid, program, &spawn.actions, &spawn.attributes, argv.data(), envp.data());
    if (result != 0)
        return failure(os_error_text(result));
    return pid;
}

// posix_spawn cannot set limits, so a child that needs them is forked and
// sets them itself before its exec. Everything from the fork to the exec
// runs in the child of a process with many threads: only async-signal-safe
// calls on what the parent prepared, never an allocation.

// Where execve looks for the program, in order: the path itself, or for a
// bare name each folder of the launcher's PATH, an empty one being the
// working folder, as posix_spawnp searches.
std::vector<std::string> places_to_run(Invocation const& invocation)
{
    if (!invocation.bare_name)
        return { invocation.program.string() };
    char const* search_path = std::getenv("PATH");
    std::string_view const folders = search_path != nullptr ? search_path : "/bin:/usr/bin";
    std::vector<std::string> places;
    for (auto const folder : folders | std::views::split(':')) {
        std::string_view const name(folder.begin(), folder.end());
        places.push_back(name.empty() ? invocation.program.string()
                                      : std::string(name) + "/" + invocation.program.string());
    }
    return places;
}

int stream_step_in_child(StreamStep const& step)
{
    if (step.source == step.target)
        // The descriptor is already in place; it only has to survive the exec.
        return ::fcntl(step.target, F_SETFD, 0) == 0 ? 0 : errno;
    if (step.source >= 0)
        return ::dup2(step.source, step.target) >= 0 ? 0 : errno;
    int const opened = ::open("/dev/null", step.null_mode);
    if (opened < 0)
        return errno;
    if (opened == step.target)
        return 0;
    int const result = ::dup2(opened, step.target) >= 0 ? 0 : errno;
    ::close(opened);
    return result;
}

// The descriptors passed to the child take their places from 3 on. Each
// source is a copy above those places (made before the fork), so that
// placing one never overwrites another; the copy made by dup2 is the only
// descriptor the exec keeps open.
int place_passed_descriptors(ChildSetup const& setup, int const* sources)
{
    for (std::size_t index = 0; index < setup.passed.size(); ++index) {
        if (::dup2(sources[index], first_passed_descriptor + static_cast<int>(index)) < 0)
            return errno;
    }
    return 0;
}

// Every descriptor past the standard streams and the passed ones ends at the
// exec, as the launcher's libraries open some without O_CLOEXEC; the report
// pipe lives up to the exec.
void close_launcher_descriptors(int report, int first_closed)
{
    if (::close_range(static_cast<unsigned>(first_closed), ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // A kernel before 5.11 cannot mark them: all but the report pipe close now.
    for (int descriptor = first_closed; descriptor < report; ++descriptor)
        ::close(descriptor);
    ::closefrom(report + 1);
}

// The child's id in decimal, written where the environment keeps room for
// it, without an allocation.
void write_process_id(char* room)
{
    char digits[process_id_room] {};
    std::size_t length = 0;
    for (auto id = static_cast<unsigned long>(::getpid()); length == 0 || id != 0; id /= 10)
        digits[length++] = static_cast<char>('0' + id % 10);
    for (std::size_t index = 0; index < length; ++index)
        room[index] = digits[length - 1 - index];
    room[length] = '\0';
}

// Answers the errno of the step that failed, 0 when the child is ready.
int set_up_in_child(ChildSetup const& setup, int report, int const* passed_sources)
{
    for (auto const& limit : setup.limits) {
        if (::setrlimit(limit.resource, &limit.value) != 0)
            return errno;
    }
    // Every signal is still blocked: no handler of the launcher's runs here,
    // and none is left to the program, nor an ignored signal.
    struct sigaction default_action { };
    default_action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &default_action, nullptr); // SIGKILL, SIGSTOP and libc's own refuse: no matter
    if (setup.session == SessionHandling::own_session && ::setsid() < 0)
        return errno;
    for (auto const& step : setup.streams) {
        if (int const error = stream_step_in_child(step); error != 0)
            return error;
    }
    if (int const error = place_passed_descriptors(setup, passed_sources); error != 0)
        return error;
    if (setup.working_folder != nullptr && ::chdir(setup.working_folder) != 0)
        return errno;
    close_launcher_descriptors(report, first_passed_descriptor + static_cast<int>(setup.passed.size()));
    sigset_t no_signals;
    sigemptyset(&no_signals);
    return ::sigprocmask(SIG_SETMASK, &no_signals, nullptr) == 0 ? 0 : errno;
}

// Runs the first place that holds the program, passing over one that is
// missing or refused as posix_spawnp does; answers why none ran.
int exec_in_child(std::vector<std::string> const& places, char* const* argv, char* const* envp)
{
    int error = ENOENT;
    bool refused = false;
    for (auto const& place : places) {
        ::execve(place.c_str(), argv, envp);
        error = errno;
        refused = refused || error == EACCES;
        if (error != EACCES && error != ENOENT && error != ENOTDIR && error != ESTALE && error != ENODEV
            && error != ETIMEDOUT)
            return error;
    }
    return refused ? EACCES : error;
}

// A copy of `descriptor` at `lowest` or above, closed at the exec.
Result<UniqueFd> copy_at_or_above(int descriptor, int lowest)
{
    UniqueFd copy(::fcntl(descriptor, F_DUPFD_CLOEXEC, lowest));
    if (!copy.valid())
        return failure(last_os_error_text());
    return copy;
}

// The pipe a forked child reports through: the errno of what failed, or
// nothing when its exec closes the write end. That end sits past the
// standard streams and the places of passed descriptors, even in a launcher
// started without them, so that no step of the child lands on it.
Result<std::pair<UniqueFd, UniqueFd>> report_pipe(int lowest)
{
    std::array<int, 2> ends {};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0)
        return failure(last_os_error_text());
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    if (write_end.get() < lowest)
        write_end = TRY(copy_at_or_above(write_end.get(), lowest));
    return std::pair { std::move(read_end), std::move(write_end) };
}

// What the child reported: 0 once its program runs.
Result<int> reported_error(UniqueFd const& read_end)
{
    int error = 0;
    ssize_t got = 0;
    do
        got = ::read(read_end.get(), &error, sizeof error);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return failure(last_os_error_text());
    return got == sizeof error ? error : 0;
}

void end_and_reap(pid_t pid)
{
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
}

Result<pid_t> forked(ChildSetup const& setup, Invocation& invocation)
{
    auto const places = places_to_run(invocation);
    auto const argv = pointers_to(invocation.argument_texts);
    auto const envp = pointers_to(invocation.environment_texts);
    char* const id_room = invocation.process_id_entry
        ? envp[*invocation.process_id_entry] + passed_process_variable.size() + 1
        : nullptr;
    int const first_free = first_passed_descriptor + static_cast<int>(setup.passed.size());
    std::vector<UniqueFd> passed_copies;
    std::vector<int> passed_sources;
    for (int const descriptor : setup.passed) {
        passed_copies.push_back(TRY(copy_at_or_above(descriptor, first_free)));
        passed_sources.push_back(passed_copies.back().get());
    }
    auto [read_end, write_end] = TRY(report_pipe(first_free));

    sigset_t all_signals, previous_mask;
    sigfillset(&all_signals);
    ::pthread_sigmask(SIG_SETMASK, &all_signals, &previous_mask);
    pid_t const pid = ::fork();
    if (pid == 0) {
        if (id_room != nullptr)
            write_process_id(id_room);
        int error = set_up_in_child(setup, write_end.get(), passed_sources.data());
        if (error == 0)
            error = exec_in_child(places, argv.data(), envp.data());
        [[maybe_unused]] ssize_t const reported = ::write(write_end.get(), &error, sizeof error);
        ::_exit(127);
    }
    int const fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    if (pid < 0)
        return failure(os_error_text(fork_error));

    write_end.reset();
    passed_copies.clear();
    auto const error = reported_error(read_end);
    if (!error || *error != 0)
        end_and_reap(pid);
    if (!error)
        return std::unexpected(error.error());
    if (*error != 0)
        return failure(os_error_text(*error));
    return pid;
}

} // namespace

Result<pid_t> start_child(ProcessSpec const& spec, CapturePipes const* capture)
{
    auto invocation = TRY(invocation_of(spec));
    auto const setup = TRY(child_setup(spec, capture));
    // A spawn cannot write the child's own id into its environment, nor set
    // limits: such a child is forked.
    bool const plain = setup.limits.empty() && setup.passed.empty();
    return plain ? spawned(setup, invocation) : forked(setup, invocation);
}

} // namespace tervak::platform::linux_backend
