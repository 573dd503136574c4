#include "platform/current_process.h"

#include <fstream>
#include <iterator>

#include <unistd.h>

namespace tervak::platform {

int current_process_id() { return static_cast<int>(::getpid()); }

std::vector<std::string> current_process_arguments()
{
    // The kernel keeps the arguments as they were given, each ended by a NUL.
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string const text { std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>() };
    std::vector<std::string> arguments;
    std::string::size_type start = 0;
    while (start < text.size()) {
        auto end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        arguments.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

} // namespace tervak::platform
