#include "platform/program_in_use.h"

#include "platform/file_identity.h"
#include "platform/linux/process_ids.h"

#include <algorithm>
#include <string>

namespace tervak::platform {

namespace {

// /proc/<pid>/exe leads to the file the process runs, also once its name is
// gone or taken by another file.
bool runs(int process_id, FileIdentity const& program)
{
    auto const running = file_identity("/proc/" + std::to_string(process_id) + "/exe");
    return running && *running == program;
}

} // namespace

bool process_runs_program(int process_id, std::filesystem::path const& program)
{
    auto const identity = file_identity(program);
    return process_id > 0 && identity && runs(process_id, *identity);
}

bool program_is_running(std::filesystem::path const& program)
{
    auto const identity = file_identity(program);
    if (!identity)
        return false;
    auto const ids = linux_backend::process_ids();
    return ids && std::ranges::any_of(*ids, [&](int id) { return runs(id, *identity); });
}

} // namespace tervak::platform
