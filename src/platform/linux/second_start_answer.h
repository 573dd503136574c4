#pragma once

#include "platform/linux/channel_frames.h"
#include "platform/linux/unique_fd.h"
#include "platform/single_instance.h"

#include <cstddef>
#include <memory>
#include <mutex>

// The answers the running launcher owes its later starts: each holds its
// start's connection until it is given, and the channel counts them, so that
// no count of starts leaves the launcher without descriptors.
namespace tervak::platform::linux_backend {

// Answers owed at one time: a launcher still in its set-up owes one to every
// start that came meanwhile. While as many are owed, new connections wait in
// the socket's queue.
inline constexpr std::size_t owed_answer_limit = 16;

// What the serving thread shares with the answers it owes: how many are
// owed, and how to wake the thread when one has been given.
struct OwedAnswers {
    std::mutex mutex;
    // -1 once the serving thread has ended.
    int wake = -1;
    std::size_t owed = 0;

    void wake_server() const;
    // Whether one more start may be let in.
    bool room_for_an_answer();
};

} // namespace tervak::platform::linux_backend

namespace tervak::platform {

// The later start's connection, kept until its final answer has gone; while
// it lives, the channel owes one answer more.
struct SecondStartAnswer::Connection {
    linux_backend::UniqueFd fd;
    std::shared_ptr<linux_backend::OwedAnswers> channel;

    Connection(linux_backend::UniqueFd connection, std::shared_ptr<linux_backend::OwedAnswers> answers);
    ~Connection();
    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;

    bool send(linux_backend::ChannelAnswer answer) const;
};

} // namespace tervak::platform
