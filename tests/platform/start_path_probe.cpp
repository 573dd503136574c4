// Says where it was started from once its file may have been replaced or
// removed: it creates the file named by its first argument, waits (a minute
// at most) until the file named by its second one exists, then writes
// current_executable_path() to standard output and ends with 0. Given a
// third argument, it first puts a copy of itself there as first-run setup
// copies the launcher, from current_executable_image().
//
//     start_path_probe <ready-file> <go-file> [<copy>]

#include "platform/executable_path.h"
#include "platform/file_operations.h"
#include "platform/file_system.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool copy_own_image(std::filesystem::path const& copy)
{
    auto const image = tervak::platform::current_executable_image();
    if (!image) {
        std::cerr << image.error() << '\n';
        return false;
    }
    auto temporary = copy;
    temporary += ".part";
    auto const copied = tervak::platform::replace_with_program_copy(
        tervak::platform::system_file_system(), *image, copy, temporary);
    if (!copied)
        std::cerr << copied.error().text << '\n';
    return copied.has_value();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::cerr << "usage: start_path_probe <ready-file> <go-file> [<copy>]\n";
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
    if (argc == 4 && !copy_own_image(argv[3]))
        return 1;
    auto const path = tervak::platform::current_executable_path();
    if (!path) {
        std::cerr << path.error() << '\n';
        return 1;
    }
    std::cout << path->native() << '\n';
    return 0;
}
