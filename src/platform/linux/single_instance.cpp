#include "platform/single_instance.h"

#include "platform/linux/folder_socket_address.h"
#include "platform/linux/private_folder.h"
#include "platform/linux/unique_fd.h"
#include "platform/os_error.h"
#include "platform/user_folders.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The running launcher holds an exclusive lock on "<name>.lock" for as long
// as it owns the channel and listens on the socket "<name>.sock" beside it,
// both in a folder only this user can enter. A later start that cannot take
// the lock connects, writes its working folder and arguments (each ended by a
// NUL byte), closes its half and waits for one byte of acknowledgement, so it
// never ends before the running launcher has its command line.
namespace tervak::platform {

namespace {

using linux_backend::UniqueFd;
using namespace std::chrono_literals;

// A command line is small; more than this is no launcher talking.
constexpr std::size_t message_limit = 1 << 20;
constexpr char acknowledgement = '1';
// How long a later start waits for the running one, which may still be
// starting itself.
constexpr auto connect_patience = 5s;
constexpr int receive_timeout_ms = 5000;

std::string encode(SecondStart const& start)
{
    std::string message = start.working_folder.native();
    message.push_back('\0');
    for (auto const& argument : start.arguments) {
        message += argument;
        message.push_back('\0');
    }
    return message;
}

SecondStart decode(std::string_view message)
{
    std::vector<std::string> parts;
    while (!message.empty()) {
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

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t const written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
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
    return ready > 0;
}

std::optional<std::string> read_message(int fd)
{
    std::string message;
    char buffer[4096];
    for (;;) {
        if (!wait_readable(fd, receive_timeout_ms))
            return std::nullopt;
        ssize_t const got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return message;
        message.append(buffer, static_cast<std::size_t>(got));
        if (message.size() > message_limit)
            return std::nullopt;
    }
}

std::optional<PeerIdentity> peer_of(int fd)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return PeerIdentity { .process_id = credentials.pid, .user_id = credentials.uid };
}

// The channel's folder, open and checked, and its two names in it.
struct ChannelPlace {
    std::filesystem::path folder;
    UniqueFd folder_fd;
    std::string lock_name;
    std::string socket_name;
    sockaddr_un address {};

    static Result<ChannelPlace> open(std::filesystem::path folder, std::string const& name)
    {
        ChannelPlace place { .folder = std::move(folder),
            .folder_fd = {},
            .lock_name = name + ".lock",
            .socket_name = name + ".sock" };
        place.folder_fd = TRY_WITH_PREFIX("Unable to prepare private folder " + place.folder.string() + ": ",
            linux_backend::open_private_folder(place.folder));
        place.address = TRY(
            linux_backend::folder_socket_address(place.folder_fd.get(), place.folder, place.socket_name));
        return place;
    }

    std::filesystem::path lock_path() const { return folder / lock_name; }
    std::filesystem::path socket_path() const { return folder / socket_name; }

    Result<UniqueFd> open_lock() const
    {
        UniqueFd lock(
            ::openat(folder_fd.get(), lock_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!lock.valid())
            return failure("Unable to open " + lock_path().string() + ": " + last_os_error_text());
        return lock;
    }

    // True when this process owns the channel now (taking it once more is
    // harmless), false when another does.
    Result<bool> take(int lock) const
    {
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EWOULDBLOCK)
            return false;
        return failure("Unable to lock " + lock_path().string() + ": " + last_os_error_text());
    }

    void remove_socket() const { (void)::unlinkat(folder_fd.get(), socket_name.c_str(), 0); }
};

Result<void> hand_over(ChannelPlace const& place, SecondStart const& own)
{
    auto const deadline = std::chrono::steady_clock::now() + connect_patience;
    UniqueFd connection;
    for (;;) {
        connection = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!connection.valid())
            return failure(last_os_error_text());
        if (::connect(
                connection.get(), reinterpret_cast<sockaddr const*>(&place.address), sizeof place.address)
            == 0)
            break;
        // The running launcher holds the lock but may not listen yet.
        if ((errno != ENOENT && errno != ECONNREFUSED) || std::chrono::steady_clock::now() > deadline)
            return failure(last_os_error_text());
        std::this_thread::sleep_for(20ms);
    }
    if (!write_all(connection.get(), encode(own)) || ::shutdown(connection.get(), SHUT_WR) != 0)
        return failure(last_os_error_text());
    char answer = 0;
    if (!wait_readable(connection.get(), receive_timeout_ms) || ::recv(connection.get(), &answer, 1, 0) != 1
        || answer != acknowledgement)
        return failure("the running launcher did not take the command line");
    return {};
}

} // namespace

unsigned InstanceChannelOptions::current_user_id() { return static_cast<unsigned>(::geteuid()); }

struct InstanceChannel::State {
    InstanceChannelOptions options;
    ChannelPlace place;
    UniqueFd lock;
    UniqueFd listener;
    // Written to wake the accepting thread when the channel is released.
    UniqueFd wake_read;
    UniqueFd wake_write;
    std::thread acceptor;

    void serve()
    {
        pollfd entries[2] = { { .fd = listener.get(), .events = POLLIN, .revents = 0 },
            { .fd = wake_read.get(), .events = POLLIN, .revents = 0 } };
        for (;;) {
            if (::poll(entries, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (entries[1].revents != 0)
                return;
            UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (connection.valid())
                take(connection.get());
        }
    }

    void take(int connection)
    {
        // Checked before a byte is read: another user's process gets nothing
        // of this launcher, not even an answer.
        auto const peer = peer_of(connection);
        if (!peer || !options.accepts(*peer))
            return;
        auto const message = read_message(connection);
        if (!message)
            return;
        options.on_second_start(decode(*message));
        (void)write_all(connection, std::string_view(&acknowledgement, 1));
    }
};

InstanceChannel::InstanceChannel(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

InstanceChannel::~InstanceChannel()
{
    char const wake = 0;
    (void)!::write(m_state->wake_write.get(), &wake, 1);
    if (m_state->acceptor.joinable())
        m_state->acceptor.join();
    // The socket goes before the lock, so whoever takes the lock next finds
    // no stale socket of ours.
    m_state->listener.reset();
    m_state->place.remove_socket();
    m_state->lock.reset();
}

Result<std::unique_ptr<InstanceChannel>> InstanceChannel::claim(
    InstanceChannelOptions options, SecondStart const& own)
{
    auto folder = options.folder;
    if (folder.empty())
        folder = TRY(private_temporary_dir());
    auto state = std::make_unique<State>();
    state->place = TRY(ChannelPlace::open(std::move(folder), options.name));
    auto const& place = state->place;
    state->lock = TRY(place.open_lock());
    if (!TRY(place.take(state->lock.get()))) {
        TRY_WITH_PREFIX("Unable to reach the running launcher: ", hand_over(place, own));
        return std::unique_ptr<InstanceChannel>();
    }

    // Holding the lock, any socket left here is a crashed launcher's.
    place.remove_socket();
    state->listener = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!state->listener.valid()
        || ::bind(
               state->listener.get(), reinterpret_cast<sockaddr const*>(&place.address), sizeof place.address)
            != 0
        || ::listen(state->listener.get(), 8) != 0)
        return failure("Unable to listen on " + place.socket_path().string() + ": " + last_os_error_text());
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0)
        return failure(last_os_error_text());
    state->wake_read = UniqueFd(wake[0]);
    state->wake_write = UniqueFd(wake[1]);
    state->options = std::move(options);
    state->acceptor = std::thread([raw = state.get()] { raw->serve(); });
    return std::unique_ptr<InstanceChannel>(new InstanceChannel(std::move(state)));
}

namespace {

std::mutex channel_mutex;
std::unique_ptr<InstanceChannel> process_channel;

} // namespace

Result<bool> claim_single_instance(InstanceChannelOptions options, SecondStart const& own)
{
    auto channel = TRY(InstanceChannel::claim(std::move(options), own));
    if (!channel)
        return false;
    std::lock_guard lock(channel_mutex);
    process_channel = std::move(channel);
    return true;
}

void release_single_instance()
{
    std::unique_ptr<InstanceChannel> released;
    {
        std::lock_guard lock(channel_mutex);
        released = std::move(process_channel);
    }
}

} // namespace tervak::platform
