#include "platform/program_in_use.h"

#include <dirent.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace tervak::platform {

namespace {

struct FileIdentity {
    dev_t device;
    ino_t inode;

    bool operator==(FileIdentity const&) const = default;
};

std::optional<FileIdentity> identity_of(char const* path)
{
    struct stat info { };
    if (::stat(path, &info) != 0)
        return std::nullopt;
    return FileIdentity { info.st_dev, info.st_ino };
}

// /proc/<pid>/exe leads to the file the process runs, also once its name is
// gone or taken by another file.
bool runs(std::string const& process_id, FileIdentity const& program)
{
    return identity_of(("/proc/" + process_id + "/exe").c_str()) == program;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

} // namespace

bool process_runs_program(int process_id, std::filesystem::path const& program)
{
    auto const identity = identity_of(program.c_str());
    return process_id > 0 && identity && runs(std::to_string(process_id), *identity);
}

bool program_is_running(std::filesystem::path const& program)
{
    auto const identity = identity_of(program.c_str());
    if (!identity)
        return false;
    std::unique_ptr<DIR, DirCloser> const processes(::opendir("/proc"));
    if (!processes)
        return false;
    while (dirent const* entry = ::readdir(processes.get())) {
        std::string const name = entry->d_name;
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos
            && runs(name, *identity))
            return true;
    }
    return false;
}

} // namespace tervak::platform
