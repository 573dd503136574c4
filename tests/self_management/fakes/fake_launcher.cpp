// A stand-in for the launcher that the updater replaces and starts.
//
//   fake_launcher --post-update --confirmation MARKER
//       behaves as FAKE_LAUNCHER_MODE says: "confirm" writes the marker,
//       "exit0" ends without it, "crash" dies of SIGSEGV, "hang" waits 30 s.
//   fake_launcher --hold-lock-ms N
//       holds the launcher's own shared lock on its file for N ms, writing
//       "locked" to FAKE_LAUNCHER_LOG once it has it; where no lock can be
//       kept it runs the N ms all the same, writing "not locked".
//   fake_launcher
//       a restart: appends "restarted <tag>" to FAKE_LAUNCHER_LOG, the tag
//       being the last three bytes of its own file (tests append OLD or NEW),
//       and "started <tag> in <working folder> with <N> arguments" to
//       FAKE_LAUNCHER_START_LOG.

#include "platform/executable_lock.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

std::string own_tag()
{
    std::ifstream self("/proc/self/exe", std::ios::binary);
    std::string const bytes { std::istreambuf_iterator<char>(self), std::istreambuf_iterator<char>() };
    return bytes.size() >= 3 ? bytes.substr(bytes.size() - 3) : "";
}

void log_line(std::string const& line)
{
    char const* log = std::getenv("FAKE_LAUNCHER_LOG");
    if (log != nullptr)
        std::ofstream(log, std::ios::app) << line << '\n' << std::flush;
}

int post_update(std::string const& marker)
{
    char const* mode_value = std::getenv("FAKE_LAUNCHER_MODE");
    std::string_view const mode = mode_value != nullptr ? mode_value : "confirm";
    if (mode == "confirm") {
        std::ofstream(marker) << "confirmed";
        return 0;
    }
    if (mode == "crash") {
        rlimit const no_core { 0, 0 };
        ::setrlimit(RLIMIT_CORE, &no_core);
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
    }
    if (mode == "hang")
        std::this_thread::sleep_for(std::chrono::seconds(30));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string_view const first = argc > 1 ? argv[1] : "";
    if (first == "--post-update" && argc > 3)
        return post_update(argv[3]);
    if (first == "--hold-lock-ms" && argc > 2) {
        auto const held = tervak::platform::ExecutableLock::hold_running_executable(std::chrono::seconds(10));
        log_line(held ? "locked" : "not locked");
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argv[2])));
        return 0;
    }
    log_line("restarted " + own_tag());
    if (char const* starts = std::getenv("FAKE_LAUNCHER_START_LOG"); starts != nullptr)
        std::ofstream(starts, std::ios::app)
            << "started " << own_tag() << " in " << std::filesystem::current_path().string() << " with "
            << argc - 1 << " arguments\n"
            << std::flush;
    return 0;
}
