// TervakUninstaller: removes the launcher's install folder and its
// installed-programs entry once the launcher that started it has ended.
//
//   TERVAK_UNINSTALL_PID=<launcher pid> TERVAK_UNINSTALL_PATH=<install folder>
//   TERVAK_UNINSTALL_FOLDER_ID=<device>:<inode> TervakUninstaller.exe
//
// The launcher writes it into a private temporary folder and starts it
// detached; it removes itself and that folder last. Exit code 0 once the
// folder is gone, or only what other file systems mount inside it is left
// (one "Left <path>: ..." line each on standard error); 1 with one
// "Error: <text>" line on standard error otherwise.

#include "platform/executable_path.h"
#include "self_management/uninstaller/installation_removal.h"

#include <iostream>

// A test build gives up sooner; the launcher's helper keeps trying for two
// minutes, while a file stays locked.
#ifndef TERVAK_UNINSTALLER_ATTEMPTS
#define TERVAK_UNINSTALLER_ATTEMPTS 120
#endif

int main()
{
    using namespace tervak;
    auto const own_file = platform::system_executable_locator().executable_path();
    auto const request = self_management::removal_request_from_environment();
    auto const removed = request
        ? self_management::remove_launcher_installation(*request, { .attempts = TERVAK_UNINSTALLER_ATTEMPTS })
        : Result<void>(failure(request.error()));
    if (own_file)
        self_management::remove_own_program(*own_file);
    if (removed)
        return 0;
    std::cerr << "Error: " << removed.error() << '\n' << std::flush;
    return 1;
}
