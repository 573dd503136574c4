/*
 * Packs a later start's folder and arguments into one message and unpacks it again, with the
 * socket calls that carry it and its one-byte answer. The message has no length field: the server
 * reads until the peer closes its half, then checks is_whole_command_line before
 * decode_second_start. Nothing here keeps state between calls.
 */
#include "platform/linux/channel_frames.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <poll.h>
#include <sys/socket.h>

namespace tervak::platform::linux_backend {

std::string encode_second_start(SecondStart const& start)
{
    std::string message = start.working_folder.native();
    message.push_back('\0');
    for (auto const& argument : start.arguments) {
        message += argument;
        message.push_back('\0');
    }
    return message;
}

bool is_whole_command_line(std::string_view message) { return message.ends_with('\0'); }

SecondStart decode_second_start(std::string_view message)
{
    std::vector<std::string> parts;
    while (!message.empty()) {
        // Empty arguments survive: "/a\0\0x\0" gives folder "/a" and the arguments "" and "x".
        auto const end = message.find('\0');
        parts.emplace_back(message.substr(0, end));
        message.remove_prefix(end == std::string_view::npos ? message.size() : end + 1);
    }
    SecondStart start;
    if (!parts.empty()) {
        start.working_folder = parts.front();
        start.arguments.assign(parts.begin() + 1, parts.end());
    }
    return start;
}

bool send_answer(int connection, ChannelAnswer answer)
{
    auto const byte = static_cast<char>(answer);
    ssize_t sent = 0;
    // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that could end the
    // process.
    do
        sent = ::send(connection, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    return sent == 1;
}

bool write_all(int connection, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t const written = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // A send may take only part of the bytes, so the rest goes round again.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool wait_readable(int fd, int timeout_ms)
{
    pollfd entry { .fd = fd, .events = POLLIN, .revents = 0 };
    int ready = 0;
    do
        ready = ::poll(&entry, 1, timeout_ms);
    while (ready < 0 && errno == EINTR);
    // A hangup or socket error counts as readable too; the read that follows reveals it.
    return ready > 0;
}

int milliseconds_of(ChannelClock::duration duration)
{
    auto const milliseconds = std::chrono::ceil<std::chrono::milliseconds>(duration).count();
    // A passed deadline becomes 0, since poll takes a negative timeout as no limit; the upper
    // bound keeps the cast within int.
    return static_cast<int>(std::clamp<decltype(milliseconds)>(milliseconds, 0, 1 << 30));
}

std::optional<PeerIdentity> peer_of(int connection)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return PeerIdentity { .process_id = credentials.pid, .user_id = credentials.uid };
}

} // namespace tervak::platform::linux_backend
