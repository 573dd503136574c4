// Says where it was started from once its file may have been replaced: it
// creates the file named by its first argument, waits (a minute at most)
// until the file named by its second one exists, then writes
// current_executable_path() to standard output and ends with 0.
//
//     start_path_probe <ready-file> <go-file>

#include "platform/executable_path.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: start_path_probe <ready-file> <go-file>\n";
        return 2;
    }
    int const ready = ::open(argv[1], O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (ready < 0 || ::close(ready) != 0)
        return 1;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::error_code error;
    while (!std::filesystem::exists(argv[2], error)) {
        if (std::chrono::steady_clock::now() > deadline)
            return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto const path = tervak::platform::current_executable_path();
    if (!path) {
        std::cerr << path.error() << '\n';
        return 1;
    }
    std::cout << path->native() << '\n';
    return 0;
}
