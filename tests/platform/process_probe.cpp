// Starts two sleepers through the platform layer, one in its own session and
// one in this process's, writes "<own-session id> <shared id>" to the file
// named by its argument, and waits to be killed.

#include "platform/file_operations.h"
#include "platform/process.h"

#include <iostream>
#include <unistd.h>

using namespace tervak;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: process_probe <pid-file>\n";
        return 2;
    }
    auto& runner = platform::system_process_runner();
    platform::ProcessSpec sleeper { .program = "sleep", .arguments = { "60" } };
    sleeper.session = platform::SessionHandling::own_session;
    auto detached = runner.start(sleeper);
    sleeper.session = platform::SessionHandling::shared;
    auto shared = runner.start(sleeper);
    if (!detached || !shared) {
        std::cerr << (detached ? shared.error() : detached.error()) << '\n';
        return 1;
    }
    std::filesystem::path const pid_file = argv[1];
    auto temporary = pid_file;
    temporary += ".new";
    auto const text = std::to_string((*detached)->id()) + " " + std::to_string((*shared)->id()) + "\n";
    if (!platform::replace_file_atomically(platform::system_file_system(), pid_file, temporary, text))
        return 1;
    for (;;)
        ::pause();
}
