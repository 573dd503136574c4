/*
 * Gives a later start its answer over the connection it came on and keeps count of the answers
 * still owed. A connection adds one to the shared count when built and takes it off when
 * destroyed, under the channel's mutex. The final answers drop the connection after sending;
 * later() keeps it if the send succeeds, so that a final one can follow.
 */
#include "platform/linux/second_start_answer.h"

#include <utility>

#include <unistd.h>

namespace tervak::platform::linux_backend {

void OwedAnswers::wake_server() const
{
    char const byte = 0;
    if (wake >= 0)
        (void)!::write(wake, &byte, 1);
}

bool OwedAnswers::room_for_an_answer()
{
    std::lock_guard guard(mutex);
    return owed < owed_answer_limit;
}

} // namespace tervak::platform::linux_backend

namespace tervak::platform {

using linux_backend::ChannelAnswer;
using linux_backend::OwedAnswers;
using linux_backend::UniqueFd;

SecondStartAnswer::Connection::Connection(UniqueFd connection, std::shared_ptr<OwedAnswers> answers)
    : fd(std::move(connection))
    , channel(std::move(answers))
{
    std::lock_guard guard(channel->mutex);
    ++channel->owed;
}

SecondStartAnswer::Connection::~Connection()
{
    // The descriptor is closed before the count goes down, so that a start let in on the freed
    // place finds a descriptor free too.
    fd.reset();
    std::lock_guard guard(channel->mutex);
    // Only the step from 16 owed to 15 wakes the thread; below the limit no connection is being
    // held back.
    if (channel->owed-- == linux_backend::owed_answer_limit)
        channel->wake_server();
}

bool SecondStartAnswer::Connection::send(ChannelAnswer answer) const
{
    return linux_backend::send_answer(fd.get(), answer);
}

SecondStartAnswer::SecondStartAnswer(std::unique_ptr<Connection> connection)
    : m_connection(std::move(connection))
{
}

SecondStartAnswer::SecondStartAnswer(SecondStartAnswer&&) noexcept = default;

SecondStartAnswer& SecondStartAnswer::operator=(SecondStartAnswer&& other) noexcept
{
    if (this != &other) {
        // An answer still owed here is given as a refusal before the other's connection takes its
        // place.
        refused();
        m_connection = std::move(other.m_connection);
    }
    return *this;
}

SecondStartAnswer::~SecondStartAnswer() { refused(); }

bool SecondStartAnswer::taken()
{
    return m_connection && std::exchange(m_connection, nullptr)->send(ChannelAnswer::taken);
}

void SecondStartAnswer::refused()
{
    if (m_connection)
        std::exchange(m_connection, nullptr)->send(ChannelAnswer::quitting);
}

void SecondStartAnswer::moved_on()
{
    if (m_connection)
        std::exchange(m_connection, nullptr)->send(ChannelAnswer::moved);
}

bool SecondStartAnswer::later()
{
    if (m_connection && m_connection->send(ChannelAnswer::starting))
        return true;
    m_connection.reset();
    return false;
}

} // namespace tervak::platform
