/*
 * Turns a request to start a Windows program into a request to start Wine, and hands native
 * programs back unchanged. The program of a spec is classified first, which yields the arguments
 * that must stand before its own; then the runner's path takes the program's place and WINEPREFIX
 * is set for the child. The runner is an installed override if there is one, otherwise the result
 * of a single search through TERVAK_WINE or PATH, kept for the life of the process.
 */
#include "platform/windows_program.h"

#include "platform/environment.h"
#include "platform/executable_path.h"
#include "platform/linux/private_folder.h"
#include "platform/linux/windows_program_start.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tervak::platform {

namespace {

bool is_runnable_file(std::filesystem::path const& path)
{
    struct stat info { };
    // The S_ISREG test is needed because a folder with search permission also passes access with
    // X_OK. stat follows links, so a link to a runnable file counts.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> absolute_path_of(std::filesystem::path const& path)
{
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    if (error)
        return std::nullopt;
    return absolute.lexically_normal();
}

// The first runnable file of that name in a PATH folder, as execvp would find
// it (an empty entry is the working folder).
std::optional<std::filesystem::path> find_on_path(std::string const& name)
{
    auto const search = environment_path("PATH");
    if (!search)
        return std::nullopt;
    std::string const folders = search->string();
    std::size_t start = 0;
    for (;;) {
        auto const end = folders.find(':', start);
        std::string const folder
            = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        auto const candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
        if (is_runnable_file(candidate))
            return absolute_path_of(candidate);
        if (end == std::string::npos)
            return std::nullopt;
        // With "/usr/bin:" the colon is at 8, so start becomes 9, the length of the string; substr
        // then gives an empty name and the working folder is tried last.
        start = end + 1;
    }
}

bool is_bare_name(std::filesystem::path const& program, std::initializer_list<std::string_view> names)
{
    if (program.has_parent_path())
        return false;
    std::string name = program.string();
    // Only ASCII letters are folded, whatever the locale, so "CMD.EXE" matches "cmd.exe". The
    // candidates must be given in lower case.
    for (auto& c : name)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    for (auto const candidate : names) {
        if (name == candidate)
            return true;
    }
    return false;
}

// The runner's own program ("cmd", "msiexec") or the Windows file itself,
// and what goes before the requested arguments; none for a native program.
std::optional<std::vector<std::string>> runner_arguments_for(ProcessSpec const& spec)
{
    if (is_bare_name(spec.program, { "cmd.exe", "cmd" }))
        return std::vector<std::string> { "cmd" };
    if (is_bare_name(spec.program, { "msiexec.exe", "msiexec" }))
        return std::vector<std::string> { "msiexec" };
    // Any other name without a folder counts as native, even "setup.exe": only a program given
    // with a path is asked for its kind.
    if (!spec.program.has_parent_path())
        return std::nullopt;
    // The runner starts in the child's working folder, the path counts from ours.
    auto const file = absolute_path_of(spec.program).value_or(spec.program).string();
    switch (program_kind_of(spec.program)) {
    case ProgramKind::windows_executable:
        return std::vector<std::string> { file };
    case ProgramKind::batch_file:
        return std::vector<std::string> { "cmd", "/c", file };
    case ProgramKind::native:
        break;
    }
    return std::nullopt;
}

// Both callers check runner.program before coming here, since it is dereferenced unchecked. A
// batch file /g/a.bat with the argument "x" ends up as the runner with "cmd", "/c", "/g/a.bat",
// "x".
Result<ProcessSpec> through_runner(ProcessSpec spec, std::vector<std::string> leading,
    WindowsProgramRunner const& runner, std::filesystem::path const& prefix)
{
    // The path goes to the runner as one argument of its own; nothing parses
    // a command text on the way.
    leading.insert(leading.end(), spec.arguments.begin(), spec.arguments.end());
    spec.program = *runner.program;
    spec.arguments = std::move(leading);
    // Earlier entries are dropped so that the child gets exactly one WINEPREFIX, even if the spec
    // brought its own.
    std::erase_if(spec.extra_environment, [](auto const& entry) { return entry.first == "WINEPREFIX"; });
    spec.extra_environment.emplace_back("WINEPREFIX", prefix.string());
    return spec;
}

// Not owned: whoever installs a runner keeps it alive for as long as it can be read. Null means
// that the searched one is used.
std::atomic<WindowsProgramRunner const*> installed_runner { nullptr };

} // namespace

WindowsProgramRunner find_windows_program_runner()
{
    char const* const named = std::getenv("TERVAK_WINE");
    if (named == nullptr)
        return { find_on_path("wine") };
    std::filesystem::path const runner(named);
    // TERVAK_WINE set but empty turns the runner off, whereas leaving it unset searches for
    // "wine".
    if (runner.empty())
        return {};
    if (!runner.has_parent_path())
        return { find_on_path(runner.string()) };
    // A path is taken at its word; unlike a name found on PATH, it is not checked to be a runnable
    // file.
    return { absolute_path_of(runner) };
}

WindowsProgramRunner const& windows_program_runner()
{
    if (auto const* runner = installed_runner.load())
        return *runner;
    static WindowsProgramRunner const found = find_windows_program_runner();
    return found;
}

// Returns the runner installed before, so that a caller can put it back later; null goes back to
// the searched one.
WindowsProgramRunner const* install_windows_program_runner(WindowsProgramRunner const* runner)
{
    return installed_runner.exchange(runner);
}

Result<std::filesystem::path> windows_program_prefix()
{
    auto const executable = TRY(current_executable_path());
    return executable.parent_path() / "launcher" / "wine-prefix";
}

std::optional<std::filesystem::path> windows_system_folder(WindowsProgramRunner const& runner)
{
    if (runner.program) {
        auto prefix = windows_program_prefix();
        if (!prefix)
            return std::nullopt;
        return *prefix / "drive_c" / "windows" / "system32";
    }
    if (auto folder = environment_path("SystemRoot"))
        return *folder / "System32";
    if (auto folder = environment_path("WINDIR"))
        return *folder / "System32";
    return std::nullopt;
}

Result<ProcessSpec> windows_program_spec(
    ProcessSpec spec, WindowsProgramRunner const& runner, std::filesystem::path const& prefix)
{
    auto leading = runner_arguments_for(spec);
    if (!leading)
        return spec;
    if (!runner.program)
        return failure(std::string(windows_programs_need_wine));
    return through_runner(std::move(spec), std::move(*leading), runner, prefix);
}

namespace linux_backend {

Result<ProcessSpec> spec_to_start(ProcessSpec const& spec)
{
    auto leading = runner_arguments_for(spec);
    if (!leading)
        return spec;
    auto const& runner = windows_program_runner();
    if (!runner.program)
        return failure(std::string(windows_programs_need_wine));
    // Wine fills the prefix on its first run; it only needs a folder that is ours.
    auto const prefix = TRY(windows_program_prefix());
    // Reached only for a Windows program with a runner at hand, so native starts never create the
    // folder.
    TRY(ensure_private_folder(prefix));
    return through_runner(spec, std::move(*leading), runner, prefix);
}

} // namespace linux_backend

bool exit_code_matches(ExitStatus const& status, unsigned code)
{
    if (!status.code)
        return false;
    auto const got = static_cast<unsigned>(*status.code);
    // A Unix exit status keeps only the low eight bits: 3010 is 0xBC2 and arrives as 0xC2, 194. A
    // result above 255 was not cut and must match in full.
    return got == code || (got <= 0xFFU && got == (code & 0xFFU));
}

ProcessSpec msi_package_command(std::filesystem::path const& package)
{
    ProcessSpec spec;
    // The bare name is what runner_arguments_for recognises, so this spec goes through the runner
    // without a path to msiexec.
    spec.program = "msiexec";
    spec.arguments = { "/i", package.string(), "/qn", "/norestart" };
    spec.output = OutputHandling::inherit;
    spec.session = SessionHandling::own_session;
    return spec;
}

} // namespace tervak::platform
