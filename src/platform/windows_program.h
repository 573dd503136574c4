#pragma once

#include "base/result.h"
#include "platform/process.h"

#include <filesystem>
#include <optional>
#include <string_view>

// Windows programs: the game, its installers, batch files and MSI packages.
// Where the system is not Windows they start through a Windows-program
// runner (Wine) with a prefix of the launcher's own; everything else starts
// as it is.
namespace tervak::platform {

// What a file to be started is, as far as starting it goes.
enum class ProgramKind {
    windows_executable, // "MZ", then "PE\0\0" at the offset the header names at 0x3C
    batch_file, // named *.bat or *.cmd (ASCII case ignored), read by cmd
    native, // anything else, and a file that cannot be read
};

// Looks at the file's name and first bytes. Never fails: what cannot be
// opened or read is native, so starting it fails with the system's own error.
ProgramKind program_kind_of(std::filesystem::path const& program);

// The runner that starts Windows programs; none where there is no Wine.
struct WindowsProgramRunner {
    std::optional<std::filesystem::path> program {}; // absolute path
};

// The runner as the environment names it now: $TERVAK_WINE (a bare name is
// looked up on PATH, a relative path counts from the working folder; set but
// empty, there is no runner), else "wine" found on PATH; always an absolute
// path. None when neither gives one.
WindowsProgramRunner find_windows_program_runner();

// The runner in use: the one installed, else find_windows_program_runner()
// asked once, the first time, and kept: no later PATH decides what runs.
WindowsProgramRunner const& windows_program_runner();

// Installs `runner` for the whole process (nullptr goes back to the one found
// in the environment) and answers the one it replaces. The caller keeps
// `runner` alive while it is installed.
WindowsProgramRunner const* install_windows_program_runner(WindowsProgramRunner const* runner);

// The cause a start gives when a Windows program must run and there is no runner.
inline constexpr std::string_view windows_programs_need_wine
    = "Windows programs need Wine: install the wine package or set TERVAK_WINE";

// The runner's prefix, the launcher's own: "wine-prefix" in the data folder
// beside the executable. Not made here. Fails with the system's
// "<message> (os error N)" when the executable's path cannot be found.
Result<std::filesystem::path> windows_program_prefix();

// The folder in which Windows keeps its system libraries (where the DirectX
// files are looked for): with a runner in use, "drive_c/windows/system32" of
// its prefix; otherwise "System32" below $SystemRoot, else below $WINDIR;
// none when neither is set. Never touches the disk.
std::optional<std::filesystem::path> windows_system_folder(
    WindowsProgramRunner const& runner = windows_program_runner());

// What `spec` becomes when it is started: a Windows executable as the
// runner's program with the file as its first argument, a batch file (or the
// bare program "cmd.exe") through the runner's "cmd" with "/c", the bare
// program "msiexec" through the runner's "msiexec"; the arguments follow as
// they are, the environment, working folder, output and session are kept,
// and WINEPREFIX names `prefix`. Anything else is answered unchanged. Fails
// with `windows_programs_need_wine` when a Windows program has no runner.
Result<ProcessSpec> windows_program_spec(
    ProcessSpec spec, WindowsProgramRunner const& runner, std::filesystem::path const& prefix);

// Whether an ended child's exit code is `code` as a Windows program gives it.
// Here an exit code keeps only its low byte, and Wine hands a Windows
// program's code on that way (1638 arrives as 102), so a code of one byte
// matches by the low byte; a whole code must be equal. A child ended by a
// signal matches no code.
bool exit_code_matches(ExitStatus const& status, unsigned code);

// The Windows installer for an MSI package: "msiexec" with "/i", the package,
// "/qn" and "/norestart", in the launcher's working folder, environment and
// standard streams, in a session of its own so that it may outlive the
// launcher. Started like any program, through the process runner.
ProcessSpec msi_package_command(std::filesystem::path const& package);

} // namespace tervak::platform
