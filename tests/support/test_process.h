#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tervak::test {

// Starts `arguments[0]` (a path, never looked up through a shell) with the
// given arguments, its standard output and error appended to `output`.
// Throws when the program cannot be started.
pid_t start_program(std::vector<std::string> const& arguments, std::filesystem::path const& output);

// Starts the program and waits for it; answers its exit status (-1 when it
// did not exit normally).
int run_program(std::vector<std::string> const& arguments, std::filesystem::path const& output);

// Waits up to `limit` for the program to end and reaps it; answers its exit
// status, or -1 when it did not exit normally in time (it then still runs).
int wait_for_exit(pid_t pid, std::chrono::milliseconds limit);

// Ends a started program with SIGTERM, then SIGKILL if it lingers, and reaps it.
void stop_program(pid_t pid);

// True while the program runs; reaps it once it has ended.
bool program_running(pid_t pid);

} // namespace tervak::test
