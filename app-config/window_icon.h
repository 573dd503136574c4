#pragma once

#include <cstdint>
#include <vector>

namespace tervak::app_config {

inline constexpr int window_icon_size = 256;

// The default window icon (the taskbar's and the task switcher's, and the
// tray's): 256 × 256 pixels, 8-bit RGBA with straight alpha, rows from the
// top. Drawn from code, the same bytes on every build.
std::vector<std::uint8_t> default_window_icon_rgba();

} // namespace tervak::app_config
