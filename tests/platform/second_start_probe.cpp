// A start of the launcher reduced to its channel, in the folder and under the
// name it is given: it hands its arguments to the running launcher and ends
// as the launcher does, 0 once they were taken and 101 with the failure text
// otherwise. When it finds no running launcher it is the running one: with
// `--serve taken|quitting N` first it answers N later starts (taking each and
// writing its command line to standard output, or refusing each as a
// quitting launcher does), and it ends with 3.
//
//     second_start_probe [--serve taken|quitting N] <folder> <name> [argument...]

#include "platform/single_instance.h"

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace tervak;

struct Serving {
    bool takes = true;
    int count = 0;

    std::mutex mutex;
    std::condition_variable answered_all;
    int answered = 0;

    bool answer(platform::SecondStart const& start)
    {
        std::lock_guard lock(mutex);
        if (takes) {
            for (auto const& argument : start.arguments)
                std::cout << argument << '\n';
            std::cout << std::flush;
        }
        if (++answered >= count)
            answered_all.notify_all();
        return takes;
    }

    void wait()
    {
        std::unique_lock lock(mutex);
        answered_all.wait(lock, [this] { return answered >= count; });
    }
};

} // namespace

int main(int argc, char** argv)
{
    // First, as the launcher takes them.
    auto given = platform::StartHandles::take();
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    Serving serving;
    if (arguments.size() >= 3 && arguments[0] == "--serve") {
        serving.takes = arguments[1] == "taken";
        serving.count = std::stoi(std::string(arguments[2]));
        arguments.erase(arguments.begin(), arguments.begin() + 3);
    }
    if (arguments.size() < 2) {
        std::cerr << "usage: second_start_probe [--serve taken|quitting N] <folder> <name> [argument...]\n";
        return 2;
    }
    platform::InstanceChannelOptions options { .name = std::string(arguments[1]),
        .on_second_start =
            [&serving](platform::SecondStart start, platform::SecondStartAnswer answer) {
                if (serving.answer(start))
                    answer.taken();
                else
                    answer.refused();
            },
        .folder = arguments[0] };
    platform::SecondStart const own {
        .arguments = std::vector<std::string>(arguments.begin() + 2, arguments.end()), .working_folder = "/"
    };
    auto const running = platform::InstanceChannel::claim(std::move(options), own, std::move(given));
    if (!running) {
        std::cerr << running.error() << '\n';
        return 101;
    }
    if (!*running)
        return 0;
    serving.wait();
    return 3;
}
