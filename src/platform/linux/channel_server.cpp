#include "platform/linux/channel_server.h"

#include "platform/linux/channel_frames.h"
#include "platform/linux/second_start_answer.h"
#include "platform/os_error.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ranges>
#include <string>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tervak::platform::linux_backend {

namespace {

using namespace std::chrono_literals;
using Clock = ChannelClock;

// A whole message takes a local peer milliseconds. The time is counted from
// the connection on, not per read, so a peer that sends a byte now and then
// loses its place instead of keeping it.
constexpr auto message_deadline = 2s;
// Later starts read at one time. When more wait, one of those being read
// that has been quiet for a while gives way to the next: a start writes its
// whole command line as soon as it is connected, so one quiet this long, even
// on a busy machine, is no start about to finish. While none has been, new
// connections wait in the socket's short queue, where a start's command line
// arrives all the same and is read the moment it is taken from there.
constexpr std::size_t connection_limit = 16;
constexpr auto quiet_before_giving_way = 500ms;

} // namespace

// A later start being read, with one deadline for its whole message.
struct PendingStart {
    UniqueFd connection;
    Clock::time_point deadline;
    // When it last sent something, or was taken from the queue.
    Clock::time_point heard;
    std::string message;
    bool over = false;
};

namespace {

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
    return milliseconds_of(next - Clock::now());
}

} // namespace

Result<std::unique_ptr<ChannelServer>> ChannelServer::start(
    ChannelPlace place, UniqueFd lock, UniqueFd listener, InstanceChannelOptions options)
{
    std::unique_ptr<ChannelServer> server(new ChannelServer());
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return failure(last_os_error_text());
    server->m_wake_read = UniqueFd(wake[0]);
    server->m_wake_write = UniqueFd(wake[1]);
    server->m_place = std::move(place);
    server->m_lock = std::move(lock);
    server->m_listener = std::move(listener);
    server->m_options = std::move(options);
    server->m_answers = std::make_shared<OwedAnswers>();
    {
        std::lock_guard guard(server->m_answers->mutex);
        server->m_answers->wake = server->m_wake_write.get();
    }
    server->m_thread = std::thread([raw = server.get()] { raw->serve(); });
    return server;
}

ChannelServer::~ChannelServer()
{
    stop_serving();
    {
        std::lock_guard guard(m_answers->mutex);
        m_answers->wake = -1;
    }
    std::lock_guard guard(m_mutex);
    if (m_passed)
        return;
    // The socket goes before the lock, so whoever takes the lock next finds
    // no stale socket of ours.
    m_listener.reset();
    m_place.remove_socket();
    m_lock.reset();
}

std::vector<InheritedHandle> ChannelServer::handles() const
{
    std::lock_guard guard(m_mutex);
    if (m_passed)
        return {};
    return { { .native = m_lock.get(), .name = m_place.lock_name },
        { .native = m_listener.get(), .name = m_place.socket_name } };
}

void ChannelServer::pass_on()
{
    {
        std::lock_guard guard(m_mutex);
        if (m_passed)
            return;
        m_passed = true;
    }
    stop_serving();
    // The channel is the successor's alone: this process keeps no descriptor
    // of it, and leaves the socket where it is.
    std::lock_guard guard(m_mutex);
    m_listener.reset();
    m_lock.reset();
}

void ChannelServer::stop_serving()
{
    m_stopping = true;
    char const wake = 0;
    (void)!::write(m_wake_write.get(), &wake, 1);
    if (m_thread.joinable())
        m_thread.join();
}

// One thread reads every later start at once, so that none waits behind
// another that is slow to finish.
void ChannelServer::serve()
{
    std::vector<PendingStart> pending;
    std::vector<pollfd> entries;
    for (;;) {
        // With no room, new connections are left in the queue: a negative
        // descriptor is not polled.
        bool const reading_room = has_room(pending, Clock::now());
        bool const admitting = reading_room && m_answers->room_for_an_answer();
        entries.assign({ { .fd = admitting ? m_listener.get() : -1, .events = POLLIN, .revents = 0 },
            { .fd = m_wake_read.get(), .events = POLLIN, .revents = 0 } });
        for (auto const& start : pending)
            entries.push_back({ .fd = start.connection.get(), .events = POLLIN, .revents = 0 });
        if (::poll(entries.data(), entries.size(), poll_timeout_ms(pending, reading_room)) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (entries[1].revents != 0) {
            char drained[64];
            while (::read(m_wake_read.get(), drained, sizeof drained) > 0) { }
            if (m_stopping)
                break;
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
    // Starts still being read hand over again, to whoever holds the channel
    // now: the successor, once it was passed on, or a later start that finds
    // it free.
    for (auto const& start : pending)
        (void)send_answer(start.connection.get(), ChannelAnswer::moved);
}

// What arrived before a connection's deadline still counts.
void ChannelServer::let_go_of_finished(std::vector<PendingStart>& pending)
{
    auto const now = Clock::now();
    for (auto& start : pending) {
        if (!start.over && start.deadline <= now)
            take(start);
    }
    std::erase_if(pending, [now](PendingStart const& start) { return start.over || start.deadline <= now; });
}

void ChannelServer::take(PendingStart& start)
{
    auto const reading = read_available(start);
    if (reading == Reading::partial)
        return;
    start.over = true;
    if (reading != Reading::whole || !is_whole_command_line(start.message))
        return;
    m_options.on_second_start(decode_second_start(start.message),
        SecondStartAnswer(
            std::make_unique<SecondStartAnswer::Connection>(std::move(start.connection), m_answers)));
}

void ChannelServer::admit(std::vector<PendingStart>& pending)
{
    while (has_room(pending, Clock::now()) && m_answers->room_for_an_answer()) {
        UniqueFd connection(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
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
        if (!peer || !m_options.accepts(*peer))
            continue;
        auto const now = Clock::now();
        PendingStart start { .connection = std::move(connection),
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
// start whose command line has arrived by now is taken, not dropped. False
// when none may give way after all, one having just sent more: the new
// connection, read already, then gives way itself.
bool ChannelServer::make_room(std::vector<PendingStart>& pending)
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

} // namespace tervak::platform::linux_backend
