#pragma once

#include "core/event_emitter.h"

// The file engine emits through the core's emitter, which the account layer
// below it shares.
namespace tervak::game {

using core::EventEmitter;
using core::QueuedEventEmitter;

} // namespace tervak::game
