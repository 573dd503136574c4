/*
 * Connects to a Unix stream socket and occupies the connection, silently or with a thread that
 * sends single bytes. The object owns the descriptor, and its mutex and condition variable let
 * destruction interrupt the thread's wait.
 */
#include "support/channel_holder.h"

#include <cerrno>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tervak::test {

int connect_to_channel(std::filesystem::path const& socket)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    auto const& path = socket.native();
    // One byte must remain for the terminating zero, already present in the zeroed address:
    // Linux's 108-byte sun_path takes 107 characters.
    if (path.size() >= sizeof address.sun_path)
        return -1;
    path.copy(address.sun_path, path.size());
    int const fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

bool closed_by_peer(int fd)
{
    char byte = 0;
    // Peeking leaves any data queued. Zero means an orderly close, while EAGAIN means open but
    // quiet.
    ssize_t const got = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

bool all_read_by_peer(int fd)
{
    // The bytes sent and not yet read by the other end.
    int unread = -1;
    return ::ioctl(fd, SIOCOUTQ, &unread) == 0 && unread == 0;
}

ChannelHolder::ChannelHolder(
    std::filesystem::path const& socket, std::optional<std::chrono::milliseconds> interval)
    : m_fd(connect_to_channel(socket))
{
    if (interval && m_fd >= 0)
        m_trickle = std::thread([this, every = *interval] { trickle(every); });
}

ChannelHolder::~ChannelHolder()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // The thread is joined before the descriptor is closed, so it cannot send on a closed or
    // reused number.
    if (m_trickle.joinable())
        m_trickle.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

void ChannelHolder::trickle(std::chrono::milliseconds interval)
{
    std::unique_lock lock(m_mutex);
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, which would end the test process.
    do
        (void)::send(m_fd, "x", 1, MSG_NOSIGNAL);
    while (!m_wake.wait_for(lock, interval, [this] { return m_stopping; }));
}

} // namespace tervak::test
