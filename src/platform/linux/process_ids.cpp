/*
 * Lists the processes by walking /proc once and keeping the entries whose names read as a process
 * id.
 */
#include "platform/linux/process_ids.h"

#include "base/decimal_text.h"
#include "platform/os_error.h"

#include <dirent.h>
#include <memory>

namespace tervak::platform::linux_backend {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

} // namespace

Result<std::vector<int>> process_ids()
{
    std::unique_ptr<DIR, DirCloser> const proc(::opendir("/proc"));
    if (!proc)
        return failure(last_os_error_text());
    std::vector<int> ids;
    while (dirent const* entry = ::readdir(proc.get())) {
        // /proc holds other entries as well, such as "meminfo", which give no id and are passed
        // over.
        if (auto const id = base::process_id_text(entry->d_name))
            ids.push_back(*id);
    }
    return ids;
}

} // namespace tervak::platform::linux_backend
