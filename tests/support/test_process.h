#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tervak::test {

// Starts `arguments[0]` (a path, never looked up through a shell) with the
// given arguments, its standard output and error appended to `output`, in
// `working_folder` when there is one (a relative program path then counts
// from it) and otherwise in this process's. Throws when the program cannot be
// started.
pid_t start_program(std::vector<std::string> const& arguments, std::filesystem::path const& output,
    std::optional<std::filesystem::path> const& working_folder = std::nullopt);

// Starts the program and waits for it; answers its exit status (-1 when it
// did not exit normally).
int run_program(std::vector<std::string> const& arguments, std::filesystem::path const& output,
    std::optional<std::filesystem::path> const& working_folder = std::nullopt);

// Waits up to `limit` for the program to end and reaps it; answers its exit
// status, or -1 when it did not exit normally in time (it then still runs).
int wait_for_exit(pid_t pid, std::chrono::milliseconds limit);

// Ends a started program with SIGTERM, then SIGKILL if it lingers, and reaps it.
void stop_program(pid_t pid);

// True while the program runs; reaps it once it has ended.
bool program_running(pid_t pid);

} // namespace tervak::test
