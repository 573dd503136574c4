#pragma once

#include <atomic>

// The process-wide flags of the launcher's self-management, read by the
// window's close handler and the uninstall commands. False at start.
namespace tervak::core {

inline std::atomic<bool> LAUNCHER_UPDATE_IN_PROGRESS { false };
inline std::atomic<bool> UNINSTALL_REQUESTED { false };

} // namespace tervak::core
