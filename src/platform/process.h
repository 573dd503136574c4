#pragma once

#include "base/result.h"
#include "platform/inherited_handles.h"
#include "platform/writable_file.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tervak::platform {

// Where the child's standard output and standard error go. Its standard input
// is always empty (/dev/null): the launcher has no console to give it.
enum class OutputHandling {
    discard, // /dev/null, the stand-in for a child without a console window
    inherit, // the launcher's own streams
    capture, // collected by ProcessRunner::run
};

enum class SessionHandling {
    shared, // the launcher's session and process group
    own_session, // a new session, for a child that must outlive the launcher
};

// One program to start. The program and its arguments reach it as they are:
// no shell ever reads them.
struct ProcessSpec {
    // A bare name is looked up on the launcher's PATH; a relative path with a
    // folder counts from the launcher's working folder, not the child's.
    std::filesystem::path program {};
    std::vector<std::string> arguments {}; // after the program name
    std::optional<std::filesystem::path> working_folder {};
    // Set for the child only, replacing a variable of the same name.
    std::vector<std::pair<std::string, std::string>> extra_environment {};
    // Names of the launcher's environment that the child must not see.
    std::vector<std::string> dropped_environment {};
    // The largest file the child may write, in bytes: a write beyond it ends
    // the child (and leaves no core file). It holds from the program's first
    // instruction, as a soft limit: it guards against the data a trusted
    // program is given, not against the program, which could raise it.
    std::optional<std::uint64_t> file_size_limit {};
    OutputHandling output = OutputHandling::discard;
    // When set, the child's standard output is this file, which the caller
    // opened and keeps: the child never opens anything by name for it. Its
    // standard error still follows `output`.
    WritableFile const* standard_output_file = nullptr;
    SessionHandling session = SessionHandling::shared;
    // Handles this child alone gets at its start, each under its name (see
    // inherited_handles.h); every other handle of the launcher stays its own.
    // The caller keeps its own copies.
    std::vector<InheritedHandle> inherited_handles {};
};

// How a child ended: an exit code, or the signal that ended it.
struct ExitStatus {
    std::optional<int> code;
    std::optional<int> signal;

    bool success() const { return code == 0; }
    bool operator==(ExitStatus const&) const = default;
};

struct ProcessOutput {
    ExitStatus status;
    std::string standard_output;
    std::string standard_error;
};

// A started child. One of the launcher's session that is dropped before it
// was reaped is ended (SIGKILL) and reaped, so no abandoned run keeps writing;
// one of its own session is let go and stays a zombie until the launcher
// exits, as a child that is meant to outlive the launcher.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;

    virtual int id() const = 0;

    // The exit status when the child has ended, none while it runs.
    virtual Result<std::optional<ExitStatus>> try_wait() = 0;

    // Blocks until the child ends.
    virtual Result<ExitStatus> wait() = 0;

    // Waits at most `limit` for the child to end: its exit status once it
    // has, none while it still runs. A watcher that must also look at other
    // things (a cancel) waits in these steps and still learns of the end at
    // once. The default looks every few milliseconds; a backend that can
    // sleep until the end does so.
    virtual Result<std::optional<ExitStatus>> wait_at_most(std::chrono::nanoseconds limit);

    // Ends the child at once (SIGKILL); a child that has already ended is no failure.
    virtual Result<void> kill() = 0;
};

// Starts programs. The system's runner is the default; tests put a fake in its place.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;

    // Starts the program and answers at once. Capturing output needs run().
    // Fails with "<message> (os error N)": a missing program or working folder
    // is "No such file or directory (os error 2)".
    virtual Result<std::unique_ptr<ChildProcess>> start(ProcessSpec const& spec) = 0;

    // Starts the program, waits until it ends and answers its exit status with
    // its output when captured. Fails as start().
    virtual Result<ProcessOutput> run(ProcessSpec const& spec) = 0;
};

// Spawns real processes with posix_spawn; a child with a file-size limit or
// inherited handles is forked instead and sets its limits, places the
// handles and names them with its own id before its exec. Two Windows tools run
// as built-ins in run(): "tasklist" over the process list, "reg" / "reg.exe"
// over the current user's registry store; neither is ever looked up on PATH,
// and what they print reaches only a caller that captures it.
// Windows programs start through the Windows-program runner (see windows_program.h);
// without one their start fails with "Windows programs need Wine: ...".
ProcessRunner& system_process_runner();

} // namespace tervak::platform
