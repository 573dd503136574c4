#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

namespace tervak::test {

// A client connected to the single-instance socket at `socket`, or -1.
int connect_to_channel(std::filesystem::path const& socket);

// True once the other end has closed the connection `fd`, to which it never
// writes otherwise.
bool closed_by_peer(int fd);

// True when the other end has read every byte sent on `fd` so far.
bool all_read_by_peer(int fd);

// A connection a program of the same user holds open on the launcher's
// channel without ever finishing its message: it sends nothing, or one byte
// at once and then one every `interval`.
class ChannelHolder {
public:
    ChannelHolder(std::filesystem::path const& socket, std::optional<std::chrono::milliseconds> interval);
    ~ChannelHolder();
    ChannelHolder(ChannelHolder const&) = delete;
    ChannelHolder& operator=(ChannelHolder const&) = delete;

    bool connected() const { return m_fd >= 0; }
    // The launcher has read every byte sent so far: it is busy with this one.
    bool all_read() const { return all_read_by_peer(m_fd); }
    bool let_go() const { return closed_by_peer(m_fd); }

private:
    void trickle(std::chrono::milliseconds interval);

    int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_trickle;
};

} // namespace tervak::test
