#pragma once

#include <filesystem>

namespace tervak::platform {

// Whether the process `process_id` runs the program file at `program`: the
// same file (a copy or another file of the same name does not count), as the
// system tells of the process. False for a process that has ended or that
// the launcher may not look at.
bool process_runs_program(int process_id, std::filesystem::path const& program);

// Whether any process the launcher may look at runs the program file at
// `program`, by the same rule.
bool program_is_running(std::filesystem::path const& program);

} // namespace tervak::platform
