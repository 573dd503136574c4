#include "platform/running_processes.h"

#include "platform/linux/folder_descriptors.h"
#include "platform/linux/process_ids.h"
#include "platform/linux/unique_fd.h"
#include "platform/os_error.h"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace tervak::platform {

namespace {

std::optional<std::string> read_link(std::string const& path)
{
    std::string buffer(4096, '\0');
    ssize_t const length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0 || static_cast<std::size_t>(length) >= buffer.size())
        return std::nullopt;
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

// Empty when the file cannot be read: a process that ended meanwhile fails
// its reads with ESRCH (a stream would throw there).
std::string read_small_file(std::string const& path)
{
    linux_backend::UniqueFd const fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return {};
    auto bytes = linux_backend::read_all(fd.get());
    return bytes ? std::move(*bytes) : std::string();
}

// statm's second field counts resident pages.
std::uint64_t resident_kib_of(std::string const& folder)
{
    std::string const statm = read_small_file(folder + "/statm");
    auto const space = statm.find(' ');
    if (space == std::string::npos)
        return 0;
    std::uint64_t pages = 0;
    std::from_chars(statm.data() + space + 1, statm.data() + statm.size(), pages);
    auto const page_size = ::sysconf(_SC_PAGESIZE);
    return page_size > 0 ? pages * static_cast<std::uint64_t>(page_size) / 1024 : 0;
}

} // namespace

Result<std::vector<RunningProcess>> list_running_processes()
{
    std::vector<RunningProcess> processes;
    for (int const id : TRY(linux_backend::process_ids())) {
        // A process may end while it is read; whatever is missing by then is skipped.
        std::string const folder = "/proc/" + std::to_string(id);
        auto const exe_target = read_link(folder + "/exe");
        std::string cmdline;
        if (image_name_needs_cmdline(exe_target))
            cmdline = read_small_file(folder + "/cmdline");
        auto name = image_name_from(exe_target, cmdline);
        if (!name)
            continue;
        processes.push_back(RunningProcess { id, std::move(*name), resident_kib_of(folder) });
    }
    std::sort(processes.begin(), processes.end(),
        [](RunningProcess const& left, RunningProcess const& right) { return left.id < right.id; });
    return processes;
}

} // namespace tervak::platform
