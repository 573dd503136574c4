#pragma once

#include "base/result.h"
#include "platform/linux/channel_place.h"
#include "platform/single_instance.h"

// The later start's side of the single-instance channel: it hands its
// command line to the running launcher, or finds the channel free.
namespace tervak::platform::linux_backend {

enum class HandOverOutcome {
    // The running launcher took the command line: this start ends.
    taken,
    // This start holds the lock now, through `lock`: it is the running
    // launcher and listens itself.
    channel_free,
};

// Hands `own` over to the launcher that holds the lock of `place`, for as
// long as InstanceChannel::claim describes, taking the lock through `lock`
// when that launcher ends meanwhile. Fails with "Unable to reach the running
// launcher: " and the cause.
Result<HandOverOutcome> hand_over_to_running(
    ChannelPlace const& place, int lock, InstanceChannelOptions const& options, SecondStart const& own);

} // namespace tervak::platform::linux_backend
