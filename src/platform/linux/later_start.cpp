#include "platform/linux/later_start.h"

#include "platform/linux/channel_frames.h"
#include "platform/linux/process_descriptor.h"
#include "platform/os_error.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <thread>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>

// A later start connects, writes its working folder and arguments, closes
// its half and waits for one byte of answer, so it never ends before the
// running launcher has its command line. A launcher that is quitting answers
// so instead, and the later start waits for it to end and takes its place.
// One that is still starting says so first and gives its answer once its
// start-up is through. A start that gives up waiting shuts its reading half
// first: an answer sent after that fails, so the running launcher knows the
// start never had it, and one sent before is still read. A start checks who
// listens before it sends anything.
namespace tervak::platform::linux_backend {

namespace {

using namespace std::chrono_literals;
using Clock = ChannelClock;

// How often one start follows the channel to another launcher.
constexpr int moves_followed = 4;
// A quitting launcher gives its work 3 s and then ends; a start that reached
// it waits a little longer than that for it to be gone.
constexpr auto quitting_wait = 10s;
// How often the lock is looked at while a quitting launcher is waited for:
// it may let go of the channel a little before its process ends.
constexpr auto quitting_poll = 20ms;
// How long the lock alone is watched before a quitting launcher whose process
// cannot be seen is asked again.
constexpr auto quitting_recheck = 250ms;
// How long a later start waits for the running one to listen, which may
// still be starting itself.
constexpr auto connect_patience = 5s;
// Longer than the running launcher gives a message, so that an answer on its
// way is not given up.
constexpr auto answer_patience = 3s;
// How long a later start waits, over every try and every launcher, for a
// launcher that is still starting, and for its turn in the socket's queue:
// a set-up takes a second or two, a hand-over's copy of the launcher a few
// more, and a launcher that owes many answers lets the rest wait there.
constexpr auto waiting_patience = 30s;
// How often a start whose command line waits in the socket's queue looks
// whether it has been taken from there.
constexpr auto queue_look = 50ms;
// A failed hand-over is tried once more: the running launcher may have been
// too busy to answer.
constexpr int claim_attempts = 2;

// One wait for every try of a start, begun the first time it has to wait.
class Patience {
public:
    Clock::time_point deadline()
    {
        if (!m_deadline)
            m_deadline = Clock::now() + waiting_patience;
        return *m_deadline;
    }
    bool over() const { return m_deadline && Clock::now() >= *m_deadline; }

private:
    std::optional<Clock::time_point> m_deadline;
};

// Sending is bounded as well as the answer: a running launcher that takes no
// new connection, or reads nothing of ours, fails this try instead of holding
// the later start for good. A full queue is no such launcher: it takes one
// connection after another, and this start waits its turn (connect itself
// waits for room up to the send limit) within its patience.
Result<UniqueFd> connect_to_running(ChannelPlace const& place, int lock, Patience& patience)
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
        if (refused == EINTR)
            continue;
        bool const full = refused == EAGAIN;
        if (!full && refused != ENOENT && refused != ECONNREFUSED)
            return failure(os_error_text(refused));
        // No one listens, or the queue is full: the running launcher may
        // have ended and left the channel to this start, which then takes it
        // on its next try.
        if (TRY(place.take(lock)))
            return failure("the running launcher has ended");
        if (full ? Clock::now() >= patience.deadline() : Clock::now() > deadline)
            return failure(os_error_text(refused));
        std::this_thread::sleep_for(20ms);
    }
}

// Whether the other end has read everything this end sent: a connection
// that still waits in the listening socket's queue has not.
bool read_by_peer(int connection)
{
    int unread = 0;
    return ::ioctl(connection, SIOCOUTQ, &unread) != 0 || unread == 0;
}

std::optional<char> receive_byte(int connection, int flags)
{
    char byte = 0;
    ssize_t got = 0;
    do
        got = ::recv(connection, &byte, 1, flags);
    while (got < 0 && errno == EINTR);
    return got == 1 ? std::optional(byte) : std::nullopt;
}

// One byte of answer, none when it does not come in time. The launcher has
// until `answer_by` once it has read the command line; one that has not read
// it yet has not taken the connection from the socket's queue, where this
// start waits within its patience and then grants it the same time again.
// Giving up, the start first shuts its reading half, so that the launcher's
// answer either arrived before (and counts) or fails to send.
std::optional<char> read_answer(int connection, Clock::time_point answer_by, Patience& patience)
{
    bool queued = false;
    for (;;) {
        auto const now = Clock::now();
        if (now >= answer_by) {
            bool const unread = !read_by_peer(connection);
            if (unread && now < patience.deadline()) {
                queued = true;
                answer_by = now + queue_look;
            } else if (!unread && queued) {
                queued = false;
                answer_by = now + answer_patience;
            } else {
                break;
            }
        }
        if (wait_readable(connection, milliseconds_of(answer_by - now)))
            return receive_byte(connection, 0);
    }
    (void)::shutdown(connection, SHUT_RD);
    return receive_byte(connection, MSG_DONTWAIT);
}

bool is(std::optional<char> answer, ChannelAnswer expected) { return answer == static_cast<char>(expected); }

// What the running launcher answered a hand-over.
struct Reply {
    enum class Kind { taken, refused, moved } kind = Kind::taken;
    PeerIdentity peer;
};

Result<Reply> hand_over(ChannelPlace const& place, int lock, InstanceChannelOptions const& options,
    SecondStart const& own, Patience& patience)
{
    auto const connection = TRY(connect_to_running(place, lock, patience));
    // Checked before a byte is sent: the command line, a sign-in link among
    // others, goes to no one but a peer this start accepts.
    auto const peer = peer_of(connection.get());
    if (!peer)
        return failure(last_os_error_text());
    if (!options.accepts(*peer))
        return failure("the channel is held by a process of user " + std::to_string(peer->user_id));
    if (!write_all(connection.get(), encode_second_start(own)) || ::shutdown(connection.get(), SHUT_WR) != 0)
        return failure(last_os_error_text());
    auto answer = read_answer(connection.get(), Clock::now() + answer_patience, patience);
    if (is(answer, ChannelAnswer::starting)) {
        answer = read_answer(connection.get(), patience.deadline(), patience);
        if (!answer)
            return failure("the running launcher was still starting after "
                + std::to_string(std::chrono::seconds(waiting_patience).count()) + " s");
    }
    if (is(answer, ChannelAnswer::moved))
        return Reply { .kind = Reply::Kind::moved, .peer = *peer };
    if (!is(answer, ChannelAnswer::taken) && !is(answer, ChannelAnswer::quitting))
        return failure("the running launcher did not take the command line");
    return Reply { .kind = is(answer, ChannelAnswer::quitting) ? Reply::Kind::refused : Reply::Kind::taken,
        .peer = *peer };
}

// Until the quitting launcher `peer` has ended or let go of the channel.
// Its process tells when it ends, also when another start takes the channel
// first, which this one then hands over to. Where the process cannot be seen
// (from another PID namespace, or a channel handed on, whose socket names
// the launcher that first listened) the lock is watched for a while, and
// then the launcher is asked again.
Result<void> wait_for_quit(
    ChannelPlace const& place, int lock, PeerIdentity const& peer, Clock::time_point until)
{
    UniqueFd const process = open_process_descriptor(static_cast<pid_t>(peer.process_id));
    auto const ask_again = process.valid() ? until : std::min(until, Clock::now() + quitting_recheck);
    for (;;) {
        if (TRY(place.take(lock)))
            return {};
        auto const now = Clock::now();
        if (now >= until)
            return failure("the running launcher is quitting and did not end within "
                + std::to_string(std::chrono::seconds(quitting_wait).count()) + " s");
        if (now >= ask_again)
            return {};
        auto const step = std::min<Clock::duration>(quitting_poll, ask_again - now);
        if (!process.valid())
            std::this_thread::sleep_for(step);
        else if (wait_readable(process.get(), milliseconds_of(step)))
            return {};
    }
}

} // namespace

Result<HandOverOutcome> hand_over_to_running(
    ChannelPlace const& place, int lock, InstanceChannelOptions const& options, SecondStart const& own)
{
    // The lock is looked at before each try and once after the last: a
    // running launcher that ended meanwhile leaves the channel to this start.
    // A quitting one's answer is no failed try; every quitting launcher this
    // start meets shares one wait, and the waits for a starting one or a turn
    // in the queue share another, after which no further try is made.
    std::string unreached;
    std::optional<Clock::time_point> quit_deadline;
    Patience patience;
    int moves = 0;
    for (int failures = 0;;) {
        if (TRY(place.take(lock)))
            return HandOverOutcome::channel_free;
        if (failures == claim_attempts || patience.over())
            return failure("Unable to reach the running launcher: " + unreached);
        auto reply = hand_over(place, lock, options, own, patience);
        if (!reply) {
            unreached = reply.error();
            ++failures;
            continue;
        }
        if (reply->kind == Reply::Kind::taken)
            return HandOverOutcome::taken;
        if (reply->kind == Reply::Kind::moved) {
            if (++moves > moves_followed) {
                unreached = "the channel kept moving to another launcher";
                ++failures;
            }
            continue;
        }
        if (!quit_deadline)
            quit_deadline = Clock::now() + quitting_wait;
        TRY_WITH_PREFIX("Unable to reach the running launcher: ",
            wait_for_quit(place, lock, reply->peer, *quit_deadline));
    }
}

} // namespace tervak::platform::linux_backend
