// A program of the player's that crowds the launcher's channel: it keeps
// `count` connections to the socket open, never sending a byte on any of
// them, and opens a new one in place of each that the launcher lets go. Once
// the launcher has let go of one, so that it holds as many as it will, it
// writes "crowding" to standard output. It runs until it is ended.
//
//     channel_crowd_probe <socket> <count>

#include "support/channel_holder.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

// Opens the first missing connection; false when there was none to open or
// the channel could not be reached. A connection waits here while the
// launcher's queue is full.
bool open_one(std::vector<int>& held, std::filesystem::path const& socket)
{
    for (auto& fd : held) {
        if (fd < 0)
            return (fd = tervak::test::connect_to_channel(socket)) >= 0;
    }
    return false;
}

// Closes every connection the launcher has let go of; answers how many.
int close_let_go(std::vector<int>& held, int timeout_ms)
{
    std::vector<pollfd> entries;
    for (int const fd : held) {
        if (fd >= 0)
            entries.push_back({ .fd = fd, .events = POLLIN, .revents = 0 });
    }
    if (::poll(entries.data(), entries.size(), timeout_ms) <= 0)
        return 0;
    int closed = 0;
    for (auto const& entry : entries) {
        if (entry.revents == 0 || !tervak::test::closed_by_peer(entry.fd))
            continue;
        ::close(entry.fd);
        std::erase(held, entry.fd);
        held.push_back(-1);
        ++closed;
    }
    return closed;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: channel_crowd_probe <socket> <count>\n";
        return 2;
    }
    std::filesystem::path const socket = argv[1];
    std::vector<int> held(static_cast<std::size_t>(std::stoi(argv[2])), -1);
    bool crowding = false;
    for (;;) {
        // While connections are missing, only a look at the held ones between
        // two connects; a failed connect waits a little before the next.
        bool const opened = open_one(held, socket);
        bool const missing = std::ranges::find(held, -1) != held.end();
        int const timeout_ms = !missing ? -1 : opened ? 0 : 10;
        if (close_let_go(held, timeout_ms) > 0 && !crowding) {
            crowding = true;
            std::cout << "crowding" << std::endl;
        }
    }
}
