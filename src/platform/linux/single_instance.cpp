#include "platform/single_instance.h"

#include "platform/linux/channel_place.h"
#include "platform/linux/channel_server.h"
#include "platform/linux/later_start.h"
#include "platform/user_folders.h"

#include <mutex>
#include <optional>
#include <utility>

#include <unistd.h>

// The channel is a lock and a socket in a private folder (channel_place.h):
// the running launcher serves later starts on it (channel_server.h), a later
// start hands its command line over (later_start.h), and a launcher that
// another program takes over from hands that program the lock and the
// listening socket at its start (inherited_handles.h), so the channel is
// never free in between and nothing depends on the first launcher's life
// afterwards.
namespace tervak::platform {

namespace {

using linux_backend::ChannelPlace;
using linux_backend::ChannelServer;
using linux_backend::UniqueFd;

// The channel this process was given at its start, when it is this channel:
// none otherwise, and what was given is let go, so that the channel is free
// for this start to take as usual once no one else holds it.
std::optional<std::pair<UniqueFd, UniqueFd>> given_channel(ChannelPlace const& place, StartHandles given)
{
    auto const descriptor = [&given](std::string const& name) {
        auto const native = given.release(name);
        return UniqueFd(native ? static_cast<int>(*native) : -1);
    };
    std::pair channel { descriptor(place.lock_name), descriptor(place.socket_name) };
    if (!channel.first.valid() || !channel.second.valid()
        || !place.check_given(channel.first.get(), channel.second.get()))
        return std::nullopt;
    return channel;
}

} // namespace

unsigned InstanceChannelOptions::current_user_id() { return static_cast<unsigned>(::geteuid()); }

struct InstanceChannel::State {
    std::unique_ptr<ChannelServer> server;
};

InstanceChannel::InstanceChannel(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

InstanceChannel::~InstanceChannel() = default;

std::vector<InheritedHandle> InstanceChannel::handles() const { return m_state->server->handles(); }

void InstanceChannel::pass_on() { m_state->server->pass_on(); }

Result<std::unique_ptr<InstanceChannel>> InstanceChannel::claim(
    InstanceChannelOptions options, SecondStart const& own, StartHandles given)
{
    auto folder = options.folder;
    if (folder.empty())
        folder = TRY(private_temporary_dir());
    auto place = TRY(ChannelPlace::open(std::move(folder), options.name));
    auto const running = [&](UniqueFd lock, UniqueFd listener) -> Result<std::unique_ptr<InstanceChannel>> {
        auto state = std::make_unique<State>();
        state->server = TRY(
            ChannelServer::start(std::move(place), std::move(lock), std::move(listener), std::move(options)));
        return std::unique_ptr<InstanceChannel>(new InstanceChannel(std::move(state)));
    };
    if (auto channel = given_channel(place, std::move(given)))
        return running(std::move(channel->first), std::move(channel->second));

    auto lock = TRY(place.open_lock());
    auto const outcome = TRY(linux_backend::hand_over_to_running(place, lock.get(), options, own));
    if (outcome == linux_backend::HandOverOutcome::taken)
        return std::unique_ptr<InstanceChannel>();
    auto listener = TRY(place.listen());
    return running(std::move(lock), std::move(listener));
}

namespace {

std::mutex channel_mutex;
std::unique_ptr<InstanceChannel> process_channel;

} // namespace

Result<bool> claim_single_instance(InstanceChannelOptions options, SecondStart const& own, StartHandles given)
{
    auto channel = TRY(InstanceChannel::claim(std::move(options), own, std::move(given)));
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

std::vector<InheritedHandle> single_instance_handles()
{
    std::lock_guard lock(channel_mutex);
    return process_channel ? process_channel->handles() : std::vector<InheritedHandle> {};
}

void pass_on_single_instance()
{
    std::lock_guard lock(channel_mutex);
    if (process_channel)
        process_channel->pass_on();
}

} // namespace tervak::platform
