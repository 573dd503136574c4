#pragma once

#include "base/result.h"
#include "platform/linux/channel_place.h"
#include "platform/single_instance.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The running launcher's side of the single-instance channel: one thread
// reads every later start at once and hands each, with the answer it is
// owed, to the launcher.
namespace tervak::platform::linux_backend {

struct OwedAnswers;

// A later start being read.
struct PendingStart;

class ChannelServer {
public:
    // Serves later starts on `listener` for the holder of `lock` from a
    // thread of its own. Fails with the system's text.
    static Result<std::unique_ptr<ChannelServer>> start(
        ChannelPlace place, UniqueFd lock, UniqueFd listener, InstanceChannelOptions options);

    // Stops serving and, unless the channel was passed on, removes the
    // socket and lets go of the lock, in this order.
    ~ChannelServer();
    ChannelServer(ChannelServer const&) = delete;
    ChannelServer& operator=(ChannelServer const&) = delete;

    // See InstanceChannel.
    std::vector<InheritedHandle> handles() const;
    void pass_on();

private:
    ChannelServer() = default;

    void stop_serving();
    void serve();
    void let_go_of_finished(std::vector<PendingStart>& pending);
    void take(PendingStart& start);
    void admit(std::vector<PendingStart>& pending);
    bool make_room(std::vector<PendingStart>& pending);

    InstanceChannelOptions m_options;
    ChannelPlace m_place;
    mutable std::mutex m_mutex;
    UniqueFd m_lock;
    UniqueFd m_listener;
    bool m_passed = false;
    // Written to wake the serving thread; `m_stopping` says it is to end.
    UniqueFd m_wake_read;
    UniqueFd m_wake_write;
    std::atomic<bool> m_stopping = false;
    std::shared_ptr<OwedAnswers> m_answers;
    std::thread m_thread;
};

} // namespace tervak::platform::linux_backend
