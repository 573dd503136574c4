#include "platform/single_instance.h"

#include "platform/linux/folder_socket_address.h"
#include "platform/linux/private_folder.h"
#include "platform/linux/process_descriptor.h"
#include "platform/linux/unique_fd.h"
#include "platform/os_error.h"
#include "platform/user_folders.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <ranges>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

// The running launcher holds an exclusive lock on "<name>.lock" for as long
// as it owns the channel and listens on the socket "<name>.sock" beside it,
// both in a folder only this user can enter. A later start that cannot take
// the lock connects, writes its working folder and arguments (each ended by a
// NUL byte), closes its half and waits for one byte of answer, so it never
// ends before the running launcher has its command line. A launcher that is
// quitting answers so instead, and the later start waits for it to end and
// takes its place. One that is still starting says so first and gives its
// answer once its start-up is through. A start that gives up waiting shuts
// its reading half first: an answer sent after that fails, so the running
// launcher knows the start never had it, and one sent before is still read.
// A launcher that hands over to a successor copy sends that copy the lock and
// the listening socket themselves, so the channel is never free in between.
// Each side checks who is at the other end before anything passes.
namespace tervak::platform {

namespace {

using linux_backend::UniqueFd;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A command line is small; more than this is no launcher talking.
constexpr std::size_t message_limit = 1 << 20;
constexpr char acknowledgement = '1';
// Not the acknowledgement: a start of an older launcher, which knows no other
// answer, reads a failure instead of ending as if its command line were taken.
constexpr char quitting = 'q';
// Not a final answer: the launcher is still starting and answers again once
// it knows whether it goes on. An older start reads a failure, as for
// `quitting`.
constexpr char starting = 'w';
// The final answer that carries the channel's lock and listening socket to
// the start it is sent to. An older start reads a failure and closes them,
// which frees the channel as a quitting launcher's end does.
constexpr char passed_on = 'o';
// The channel has passed to another launcher since: the later start hands
// over again, now to that one. An older start reads a failure and tries
// again all the same.
constexpr char channel_moved = 'm';
// How often one start follows the channel to another launcher.
constexpr int moves_followed = 4;
// A quitting launcher gives its work 3 s and then ends; a start that reached
// it waits a little longer than that for it to be gone.
constexpr auto quitting_wait = 10s;
// How often the lock is looked at while a quitting launcher is waited for:
// it may let go of the channel a little before its process ends.
constexpr auto quitting_poll = 20ms;
// How long a later start waits for the running one, which may still be
// starting itself.
constexpr auto connect_patience = 5s;
// A whole message takes a local peer milliseconds. The time is counted from
// the connection on, not per read, so a peer that sends a byte now and then
// loses its place instead of keeping it.
constexpr auto message_deadline = 2s;
// Longer than the running launcher gives a message, so that an answer on its
// way is not given up.
constexpr auto answer_patience = 3s;
// How long a launcher that is still starting is waited for, over every try
// and every launcher that says so: its set-up takes a second or two, a
// hand-over's copy of the launcher a few more.
constexpr auto starting_patience = 30s;
// Later starts read at one time. When more wait, one of those being read
// that has been quiet for a while gives way to the next: a start writes its
// whole command line as soon as it is connected, so one quiet this long, even
// on a busy machine, is no start about to finish. While none has been, new
// connections wait in the socket's short queue, where a start's command line
// arrives all the same and is read the moment it is taken from there.
constexpr std::size_t connection_limit = 16;
// Answers owed at one time, each holding its start's connection: a launcher
// still in its set-up owes one to every start that came meanwhile. While as
// many are owed, new connections wait in the socket's queue as above, so that
// no count of connections leaves the launcher without descriptors.
constexpr std::size_t owed_answer_limit = 16;
constexpr auto quiet_before_giving_way = 500ms;
constexpr int listen_backlog = 16;
// A failed hand-over is tried once more: the running launcher may have been
// too busy to answer.
constexpr int claim_attempts = 2;

int milliseconds_of(Clock::duration duration)
{
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(duration).count());
}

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

// Every later start sends at least its working folder ended by a NUL byte; an
// empty or cut-off message is a peer that went away or never was a launcher.
bool is_whole_command_line(std::string_view message) { return message.ends_with('\0'); }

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

// Sending is bounded as well as the answer: a running launcher that takes no
// new connection, or reads nothing of ours, fails this try instead of holding
// the later start for good.
Result<UniqueFd> connect_to_running(ChannelPlace const& place, int lock)
{
    auto const deadline = Clock::now() + connect_patience;
    timeval const send_limit { .tv_sec = std::chrono::seconds(answer_patience).count(), .tv_usec = 0 };
    for (;;) {
        UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!connection.valid()
            || ::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit) != 0)
            return failure(last_os_error_text());
        auto const* address = reinterpret_cast<sockaddr const*>(&place.address);
        if (::connect(connection.get(), address, sizeof place.address) == 0)
            return connection;
        int const refused = errno;
        if (refused != ENOENT && refused != ECONNREFUSED)
            return failure(os_error_text(refused));
        // No one listens: the running launcher is still starting, or it has
        // ended and left the channel to this start, which then takes it on
        // its next try.
        if (TRY(place.take(lock)))
            return failure("the running launcher has ended");
        if (Clock::now() > deadline)
            return failure(os_error_text(refused));
        std::this_thread::sleep_for(20ms);
    }
}

// One byte of answer, with the descriptors that come with it.
struct Answer {
    char byte = 0;
    std::vector<UniqueFd> descriptors;
};

// The frame of one byte and room for the two descriptors of a passed
// channel, as both sides of the channel's pass see it. Not to be copied: the
// message points into the frame itself.
struct ByteWithDescriptors {
    explicit ByteWithDescriptors(char* byte)
        : data { .iov_base = byte, .iov_len = 1 }
    {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    ByteWithDescriptors(ByteWithDescriptors const&) = delete;
    ByteWithDescriptors& operator=(ByteWithDescriptors const&) = delete;

    iovec data;
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] {};
    msghdr message {};
};

std::optional<Answer> receive_answer(int connection, int flags)
{
    Answer answer;
    ByteWithDescriptors frame(&answer.byte);
    auto& message = frame.message;
    ssize_t got = 0;
    do
        got = ::recvmsg(connection, &message, flags | MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    if (got != 1)
        return std::nullopt;
    for (auto* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        auto const count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            answer.descriptors.emplace_back(fd);
        }
    }
    return answer;
}

// One byte of answer, none when it does not come by `until`. Giving up, the
// start first shuts its reading half, so that the running launcher's answer
// either arrived before (and counts) or fails to send.
std::optional<Answer> read_answer(int connection, Clock::time_point until)
{
    if (wait_readable(connection, std::max(0, milliseconds_of(until - Clock::now()))))
        return receive_answer(connection, 0);
    (void)::shutdown(connection, SHUT_RD);
    return receive_answer(connection, MSG_DONTWAIT);
}

// What the running launcher answered a hand-over.
struct Reply {
    enum class Kind { taken, refused, passed, moved } kind = Kind::taken;
    PeerIdentity peer;
    // With `passed`: the channel's lock and listening socket.
    std::vector<UniqueFd> channel;
};

Result<Reply> hand_over(ChannelPlace const& place, int lock, InstanceChannelOptions const& options,
    SecondStart const& own, std::optional<Clock::time_point>& starting_deadline)
{
    auto const connection = TRY(connect_to_running(place, lock));
    // Checked before a byte is sent: the command line, a sign-in link among
    // others, goes to no one but a peer this start accepts.
    auto const peer = peer_of(connection.get());
    if (!peer)
        return failure(last_os_error_text());
    if (!options.accepts(*peer))
        return failure("the channel is held by a process of user " + std::to_string(peer->user_id));
    if (!write_all(connection.get(), encode(own)) || ::shutdown(connection.get(), SHUT_WR) != 0)
        return failure(last_os_error_text());
    auto answer = read_answer(connection.get(), Clock::now() + answer_patience);
    if (answer && answer->byte == starting) {
        if (!starting_deadline)
            starting_deadline = Clock::now() + starting_patience;
        answer = read_answer(connection.get(), *starting_deadline);
        if (!answer)
            return failure("the running launcher was still starting after "
                + std::to_string(std::chrono::seconds(starting_patience).count()) + " s");
    }
    if (answer && answer->byte == passed_on && answer->descriptors.size() == 2)
        return Reply {
            .kind = Reply::Kind::passed, .peer = *peer, .channel = std::move(answer->descriptors)
        };
    if (answer && answer->byte == channel_moved)
        return Reply { .kind = Reply::Kind::moved, .peer = *peer, .channel = {} };
    if (!answer || (answer->byte != acknowledgement && answer->byte != quitting))
        return failure("the running launcher did not take the command line");
    return Reply { .kind = answer->byte == quitting ? Reply::Kind::refused : Reply::Kind::taken,
        .peer = *peer,
        .channel = {} };
}

// Until the quitting launcher `peer` has ended or let go of the channel.
// Its process tells when it ends, also when another start takes the channel
// first, which this one then hands over to. Where the process cannot be seen
// (from another PID namespace) only the lock tells.
Result<void> wait_for_quit(
    ChannelPlace const& place, int lock, PeerIdentity const& peer, Clock::time_point until)
{
    UniqueFd const process = linux_backend::open_process_descriptor(static_cast<pid_t>(peer.process_id));
    if (!process.valid() && errno == ESRCH)
        return {};
    for (;;) {
        if (TRY(place.take(lock)))
            return {};
        auto const now = Clock::now();
        if (now >= until)
            return failure("the running launcher is quitting and did not end within "
                + std::to_string(std::chrono::seconds(quitting_wait).count()) + " s");
        auto const step = std::min<Clock::duration>(quitting_poll, until - now);
        if (!process.valid())
            std::this_thread::sleep_for(step);
        else if (wait_readable(process.get(), milliseconds_of(step)))
            return {};
    }
}

// A later start being read, with one deadline for its whole message.
struct PendingStart {
    UniqueFd connection;
    long process_id = 0;
    Clock::time_point deadline;
    // When it last sent something, or was taken from the queue.
    Clock::time_point heard;
    std::string message;
    bool over = false;
};

enum class Reading { partial, whole, broken };

Reading read_available(PendingStart& start)
{
    char buffer[4096];
    for (;;) {
        ssize_t const got = ::recv(start.connection.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0)
            return Reading::whole;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? Reading::partial : Reading::broken;
        start.message.append(buffer, static_cast<std::size_t>(got));
        start.heard = Clock::now();
        if (start.message.size() > message_limit)
            return Reading::broken;
    }
}

bool may_give_way(PendingStart const& start, Clock::time_point now)
{
    return now - start.heard >= quiet_before_giving_way;
}

// Of those that may give way, the one that has sent the least, and of those
// the one quiet the longest; the end when none may.
std::vector<PendingStart>::iterator giving_way(std::vector<PendingStart>& pending, Clock::time_point now)
{
    auto ready = pending | std::views::filter([now](auto const& start) { return may_give_way(start, now); });
    auto const found = std::ranges::min_element(
        ready, {}, [](PendingStart const& start) { return std::pair(start.message.size(), start.heard); });
    return found == ready.end() ? pending.end() : found.base();
}

// Whether one more connection can be read now.
bool has_room(std::vector<PendingStart>& pending, Clock::time_point now)
{
    return pending.size() < connection_limit || giving_way(pending, now) != pending.end();
}

// Until the nearest deadline, and while none may give way to a new
// connection, until the first may; no limit while nothing is being read.
int poll_timeout_ms(std::vector<PendingStart> const& pending, bool admitting)
{
    if (pending.empty())
        return -1;
    auto next = std::ranges::min(pending | std::views::transform(&PendingStart::deadline));
    if (!admitting)
        next = std::min(next,
            std::ranges::min(pending | std::views::transform(&PendingStart::heard))
                + quiet_before_giving_way);
    return std::max(0, milliseconds_of(next - Clock::now()));
}

// What the serving thread shares with the answers it owes: how many are
// owed, and the channel itself while this process owns it, which an answer
// may pass on. The descriptors stay the channel's; an answer only sends them.
struct ChannelShare {
    std::mutex mutex;
    int lock = -1;
    int listener = -1;
    // Written to wake the serving thread: the channel goes, was passed on,
    // or an owed answer was given. -1 once the serving thread has ended.
    int wake = -1;
    bool passed = false;
    std::size_t owed = 0;

    void wake_server() const
    {
        char const byte = 0;
        if (wake >= 0)
            (void)!::write(wake, &byte, 1);
    }

    // Whether one more start may be let in: none once the channel was
    // passed on, and none while the answers owed are at their limit.
    bool room_for_an_answer()
    {
        std::lock_guard guard(mutex);
        return !passed && owed < owed_answer_limit;
    }
};

bool send_byte(int fd, char byte) { return ::send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1; }

// The lock and the listening socket, with one byte that says what they are.
bool send_channel(int fd, int lock, int listener)
{
    char byte = passed_on;
    ByteWithDescriptors frame(&byte);
    auto& message = frame.message;
    auto* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(2 * sizeof(int));
    int const descriptors[2] { lock, listener };
    std::memcpy(CMSG_DATA(header), descriptors, sizeof descriptors);
    ssize_t sent = 0;
    do
        sent = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    return sent == 1;
}

} // namespace

unsigned InstanceChannelOptions::current_user_id() { return static_cast<unsigned>(::geteuid()); }

// The later start's connection, kept until its final answer has gone; while
// it lives, the channel owes one answer more.
struct SecondStartAnswer::Connection {
    UniqueFd fd;
    std::shared_ptr<ChannelShare> channel;

    Connection(UniqueFd connection, std::shared_ptr<ChannelShare> share)
        : fd(std::move(connection))
        , channel(std::move(share))
    {
        std::lock_guard guard(channel->mutex);
        ++channel->owed;
    }

    ~Connection()
    {
        fd.reset();
        std::lock_guard guard(channel->mutex);
        if (channel->owed-- == owed_answer_limit)
            channel->wake_server();
    }

    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;

    bool send(char answer) const { return send_byte(fd.get(), answer); }
};

SecondStartAnswer::SecondStartAnswer(std::unique_ptr<Connection> connection)
    : m_connection(std::move(connection))
{
}

SecondStartAnswer::SecondStartAnswer(SecondStartAnswer&&) noexcept = default;

SecondStartAnswer& SecondStartAnswer::operator=(SecondStartAnswer&& other) noexcept
{
    if (this != &other) {
        refused();
        m_connection = std::move(other.m_connection);
    }
    return *this;
}

SecondStartAnswer::~SecondStartAnswer() { refused(); }

bool SecondStartAnswer::taken()
{
    return m_connection && std::exchange(m_connection, nullptr)->send(acknowledgement);
}

void SecondStartAnswer::refused()
{
    if (m_connection)
        std::exchange(m_connection, nullptr)->send(quitting);
}

void SecondStartAnswer::moved_on()
{
    if (m_connection)
        std::exchange(m_connection, nullptr)->send(channel_moved);
}

bool SecondStartAnswer::later()
{
    if (m_connection && m_connection->send(starting))
        return true;
    m_connection.reset();
    return false;
}

bool SecondStartAnswer::pass_channel()
{
    if (!m_connection)
        return false;
    auto const connection = std::exchange(m_connection, nullptr);
    auto& share = *connection->channel;
    std::lock_guard guard(share.mutex);
    if (share.passed || share.lock < 0 || !send_channel(connection->fd.get(), share.lock, share.listener))
        return false;
    // From here on the serving thread takes no connection: every start that
    // comes now is the successor's, which listens on the same socket.
    share.passed = true;
    share.wake_server();
    return true;
}

struct InstanceChannel::State {
    InstanceChannelOptions options;
    ChannelPlace place;
    UniqueFd lock;
    UniqueFd listener;
    // Written to wake the serving thread; `stopping` says it is to end.
    UniqueFd wake_read;
    UniqueFd wake_write;
    std::atomic<bool> stopping = false;
    std::shared_ptr<ChannelShare> share = std::make_shared<ChannelShare>();
    std::thread server;

    void start_serving()
    {
        {
            std::lock_guard guard(share->mutex);
            share->lock = lock.get();
            share->listener = listener.get();
            share->wake = wake_write.get();
        }
        server = std::thread([this] { serve(); });
    }

    void stop_serving()
    {
        stopping = true;
        char const wake = 0;
        (void)!::write(wake_write.get(), &wake, 1);
        if (server.joinable())
            server.join();
    }

    // Once passed on, the channel is the successor's alone: this process
    // keeps no descriptor of it, so that a successor that could not take
    // them (an older release) finds the channel free.
    bool let_go_if_passed()
    {
        std::lock_guard guard(share->mutex);
        if (!share->passed)
            return false;
        share->lock = share->listener = -1;
        listener.reset();
        lock.reset();
        return true;
    }

    // One thread reads every later start at once, so that none waits behind
    // another that is slow to finish.
    void serve()
    {
        std::vector<PendingStart> pending;
        std::vector<pollfd> entries;
        for (;;) {
            // With no room, new connections are left in the queue: a negative
            // descriptor is not polled.
            bool const reading_room = has_room(pending, Clock::now());
            bool const admitting = reading_room && share->room_for_an_answer();
            entries.assign({ { .fd = admitting ? listener.get() : -1, .events = POLLIN, .revents = 0 },
                { .fd = wake_read.get(), .events = POLLIN, .revents = 0 } });
            for (auto const& start : pending)
                entries.push_back({ .fd = start.connection.get(), .events = POLLIN, .revents = 0 });
            if (::poll(entries.data(), entries.size(), poll_timeout_ms(pending, reading_room)) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (entries[1].revents != 0) {
                char drained[64];
                while (::read(wake_read.get(), drained, sizeof drained) > 0) { }
                if (stopping || let_go_if_passed())
                    return;
                continue;
            }
            for (std::size_t i = 0; i < pending.size(); ++i) {
                if (entries[i + 2].revents != 0)
                    take(pending[i]);
            }
            let_go_of_finished(pending);
            if (entries[0].revents != 0)
                admit(pending);
        }
    }

    // What arrived before a connection's deadline still counts.
    void let_go_of_finished(std::vector<PendingStart>& pending)
    {
        auto const now = Clock::now();
        for (auto& start : pending) {
            if (!start.over && start.deadline <= now)
                take(start);
        }
        std::erase_if(
            pending, [now](PendingStart const& start) { return start.over || start.deadline <= now; });
    }

    void take(PendingStart& start)
    {
        auto const reading = read_available(start);
        if (reading == Reading::partial)
            return;
        start.over = true;
        if (reading != Reading::whole || !is_whole_command_line(start.message))
            return;
        auto second = decode(start.message);
        second.process_id = start.process_id;
        options.on_second_start(std::move(second),
            SecondStartAnswer(
                std::make_unique<SecondStartAnswer::Connection>(std::move(start.connection), share)));
    }

    void admit(std::vector<PendingStart>& pending)
    {
        while (has_room(pending, Clock::now()) && share->room_for_an_answer()) {
            UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!connection.valid()) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                // Out of descriptors, say: the listener stays ready, so rest
                // a little rather than spin on it.
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    std::this_thread::sleep_for(100ms);
                return;
            }
            // Checked before a byte is read: another user's process gets
            // nothing of this launcher, not even an answer.
            auto const peer = peer_of(connection.get());
            if (!peer || !options.accepts(*peer))
                continue;
            auto const now = Clock::now();
            PendingStart start { .connection = std::move(connection),
                .process_id = peer->process_id,
                .deadline = now + message_deadline,
                .heard = now,
                .message = {},
                .over = false };
            // A start that wrote its command line while it waited in the
            // queue is taken at once and needs no place.
            take(start);
            if (!start.over && make_room(pending))
                pending.push_back(std::move(start));
        }
    }

    // Reads what the others have sent before one of them gives way, so that a
    // start whose command line has arrived by now is taken, not dropped.
    // False when none may give way after all, one having just sent more: the
    // new connection, read already, then gives way itself.
    bool make_room(std::vector<PendingStart>& pending)
    {
        if (pending.size() < connection_limit)
            return true;
        for (auto& start : pending)
            take(start);
        std::erase_if(pending, [](PendingStart const& start) { return start.over; });
        if (pending.size() < connection_limit)
            return true;
        auto const giving = giving_way(pending, Clock::now());
        if (giving == pending.end())
            return false;
        pending.erase(giving);
        return true;
    }
};

InstanceChannel::InstanceChannel(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

InstanceChannel::~InstanceChannel()
{
    m_state->stop_serving();
    {
        std::lock_guard guard(m_state->share->mutex);
        m_state->share->lock = m_state->share->listener = m_state->share->wake = -1;
    }
    if (m_state->let_go_if_passed())
        return;
    // The socket goes before the lock, so whoever takes the lock next finds
    // no stale socket of ours.
    m_state->listener.reset();
    m_state->place.remove_socket();
    m_state->lock.reset();
}

namespace {

Result<std::unique_ptr<InstanceChannel::State>> serve_as_running(
    ChannelPlace place, UniqueFd lock, UniqueFd listener, InstanceChannelOptions options)
{
    auto state = std::make_unique<InstanceChannel::State>();
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return failure(last_os_error_text());
    state->wake_read = UniqueFd(wake[0]);
    state->wake_write = UniqueFd(wake[1]);
    state->listener = std::move(listener);
    state->place = std::move(place);
    state->lock = std::move(lock);
    state->options = std::move(options);
    state->start_serving();
    return state;
}

Result<UniqueFd> listen_on(ChannelPlace const& place)
{
    // Holding the lock, any socket left here is a crashed launcher's.
    place.remove_socket();
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.valid()
        || ::bind(listener.get(), reinterpret_cast<sockaddr const*>(&place.address), sizeof place.address)
            != 0
        || ::listen(listener.get(), listen_backlog) != 0)
        return failure("Unable to listen on " + place.socket_path().string() + ": " + last_os_error_text());
    return listener;
}

// The lock passed on is this channel's own lock file, held (so the sender
// owned the channel), and the socket listens.
Result<void> check_passed_channel(ChannelPlace const& place, int own_lock, int lock, int listener)
{
    struct stat own { };
    struct stat passed { };
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::fstat(own_lock, &own) != 0 || ::fstat(lock, &passed) != 0 || own.st_dev != passed.st_dev
        || own.st_ino != passed.st_ino)
        return failure("the running launcher passed on another lock than " + place.lock_path().string());
    if (TRY(place.take(lock)) == false
        || ::getsockopt(listener, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening == 0)
        return failure("the running launcher passed on a channel it did not hold");
    return {};
}

} // namespace

Result<std::unique_ptr<InstanceChannel>> InstanceChannel::claim(
    InstanceChannelOptions options, SecondStart const& own)
{
    auto folder = options.folder;
    if (folder.empty())
        folder = TRY(private_temporary_dir());
    auto place = TRY(ChannelPlace::open(std::move(folder), options.name));
    auto lock = TRY(place.open_lock());
    // The lock is looked at before each try and once after the last: a
    // running launcher that ended meanwhile leaves the channel to this start.
    // A quitting one's answer is no failed try; every quitting launcher this
    // start meets shares one wait, and every starting one shares another,
    // after which no further try is made.
    std::string unreached;
    std::optional<Clock::time_point> quit_deadline;
    std::optional<Clock::time_point> starting_deadline;
    auto const running = [&](UniqueFd held, UniqueFd listener) -> Result<std::unique_ptr<InstanceChannel>> {
        auto state = TRY(
            serve_as_running(std::move(place), std::move(held), std::move(listener), std::move(options)));
        return std::unique_ptr<InstanceChannel>(new InstanceChannel(std::move(state)));
    };
    int moves = 0;
    for (int failures = 0;;) {
        if (TRY(place.take(lock.get()))) {
            auto listener = TRY(listen_on(place));
            return running(std::move(lock), std::move(listener));
        }
        if (failures == claim_attempts || (starting_deadline && Clock::now() >= *starting_deadline))
            return failure("Unable to reach the running launcher: " + unreached);
        auto reply = hand_over(place, lock.get(), options, own, starting_deadline);
        if (!reply) {
            unreached = reply.error();
            ++failures;
            continue;
        }
        if (reply->kind == Reply::Kind::taken)
            return std::unique_ptr<InstanceChannel>();
        if (reply->kind == Reply::Kind::moved) {
            if (++moves > moves_followed) {
                unreached = "the channel kept moving to another launcher";
                ++failures;
            }
            continue;
        }
        if (reply->kind == Reply::Kind::passed) {
            auto& passed = reply->channel;
            if (auto checked = check_passed_channel(place, lock.get(), passed[0].get(), passed[1].get());
                !checked) {
                unreached = checked.error();
                ++failures;
                continue;
            }
            return running(std::move(passed[0]), std::move(passed[1]));
        }
        if (!quit_deadline)
            quit_deadline = Clock::now() + quitting_wait;
        TRY_WITH_PREFIX("Unable to reach the running launcher: ",
            wait_for_quit(place, lock.get(), reply->peer, *quit_deadline));
    }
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
