// A later start of the launcher reduced to its channel: hands its arguments to
// the running launcher in the folder and under the name it is given and ends
// as the launcher does, 0 once they were taken and 101 with the failure text
// otherwise. It ends with 3 when it found no running launcher.

#include "platform/single_instance.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace tervak;
    if (argc < 3) {
        std::cerr << "usage: second_start_probe <folder> <name> [argument...]\n";
        return 2;
    }
    platform::InstanceChannelOptions options {
        .name = argv[2], .on_second_start = [](platform::SecondStart) {}, .folder = argv[1]
    };
    platform::SecondStart const own { .arguments = std::vector<std::string>(argv + 3, argv + argc),
        .working_folder = "/" };
    auto const running = platform::InstanceChannel::claim(std::move(options), own);
    if (!running) {
        std::cerr << running.error() << '\n';
        return 101;
    }
    return *running ? 3 : 0;
}
