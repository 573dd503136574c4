#include "support/sleeping_threads.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace tervak::test {

namespace {

// The state letter of a thread in its stat line, after the name in
// parentheses; none once the thread has ended.
char state_of(std::filesystem::path const& task)
{
    std::ifstream stat(task / "stat");
    std::string line;
    std::getline(stat, line);
    auto const name_end = line.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= line.size() ? '\0' : line[name_end + 2];
}

bool other_threads_sleep()
{
    auto const self = std::to_string(::gettid());
    std::error_code error;
    for (auto const& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        if (task.path().filename() == self)
            continue;
        // A thread that ended meanwhile holds nothing up.
        if (char const state = state_of(task.path()); state != 'S' && state != '\0')
            return false;
    }
    return !error;
}

} // namespace

bool wait_until_other_threads_sleep(std::chrono::milliseconds limit)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    int looks_asleep = 0;
    while (looks_asleep < 2) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        looks_asleep = other_threads_sleep() ? looks_asleep + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace tervak::test
