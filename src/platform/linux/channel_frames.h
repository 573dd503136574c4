#pragma once

#include "platform/single_instance.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What passes over a connection of the single-instance channel. A later
// start writes its working folder and arguments, each ended by a NUL byte,
// and closes its half; the running launcher answers with one byte.
namespace tervak::platform::linux_backend {

using ChannelClock = std::chrono::steady_clock;

// A command line is small; more than this is no launcher talking.
inline constexpr std::size_t message_limit = 1 << 20;

// The running launcher's answers. Only `taken` ends a later start as one
// whose command line was taken: a start of an older launcher, which knows no
// other answer, reads any other one as a failure.
enum class ChannelAnswer : char {
    taken = '1',
    // The launcher is quitting: the later start waits for it to end and
    // takes its place.
    quitting = 'q',
    // Not a final answer: the launcher is still starting and answers again
    // once it knows whether it goes on.
    starting = 'w',
    // The channel has passed to another program since: the later start
    // hands over again and reaches that one.
    moved = 'm',
};

std::string encode_second_start(SecondStart const& start);

// Every later start sends at least its working folder ended by a NUL byte; an
// empty or cut-off message is a peer that went away or never was a launcher.
bool is_whole_command_line(std::string_view message);

SecondStart decode_second_start(std::string_view message);

// Sends the answer without waiting; false when it did not go (the start gave
// up waiting, or is gone).
bool send_answer(int connection, ChannelAnswer answer);

// Writes every byte, as long as the connection takes them.
bool write_all(int connection, std::string_view bytes);

// Whether `fd` is readable within `timeout_ms` (-1: no limit).
bool wait_readable(int fd, int timeout_ms);

// The whole milliseconds of `duration`, rounded up, never negative.
int milliseconds_of(ChannelClock::duration duration);

// Who is at the other end of the connection, as the system vouches for it.
std::optional<PeerIdentity> peer_of(int connection);

} // namespace tervak::platform::linux_backend
