#pragma once

#include "game/wait_timing.h"
#include "platform/file_system.h"

#include <chrono>
#include <iostream>
#include <ostream>

namespace tervak::game {

// What the download engine needs from around it, each the system's own unless
// a test brings its own: time for the gates, retry waits and pacing (with the
// abandonment of a parallel check), the file system for every metadata,
// removal and rename, and the stream of the English diagnostic lines.
struct DownloadEnvironment {
    Timing timing {};
    platform::FileSystem* files = &platform::system_file_system();
    // How long one request may go without a response head or a body block
    // before it counts as a failed read and is retried. A wait for the speed
    // limit does not count: no block is overdue while one is being paced.
    std::chrono::nanoseconds silence_limit = std::chrono::seconds(60);
    std::ostream* diagnostics = &std::cerr;
};

} // namespace tervak::game
