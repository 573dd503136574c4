#pragma once

#include <atomic>

// The process-wide flags between the page's short commands and the long file
// work, which polls them. False at start, never stored.
namespace tervak::game {

inline std::atomic<bool> SKIP_COMPONENTS_REQUESTED { false };
inline std::atomic<bool> DOWNLOAD_CANCELLED { false };
inline std::atomic<bool> DOWNLOAD_PAUSED { false };
inline std::atomic<bool> GAME_RUNNING { false };
// Set while the background removal of a cancelled download's staging runs.
inline std::atomic<bool> DOWNLOAD_CLEANUP_RUNNING { false };

// The one text by which every caller recognises a cancellation; never retried,
// counted or reworded.
inline constexpr char const* DOWNLOAD_CANCELLED_TEXT = "Загрузка отменена пользователем";

} // namespace tervak::game
