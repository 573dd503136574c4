#pragma once

namespace tervak::shell::gtk {

// Chooses how the web view draws, before any of its processes starts. On a
// machine without a graphics device, OpenGL is drawn by the processor
// (llvmpipe), and the web view's painting through it takes seconds to bring
// up its first frame: the web view then paints on the processor and only
// puts the frame together through OpenGL (WebKit's
// WEBKIT_SKIA_ENABLE_CPU_RENDERING, unless the player set it). Sets an
// environment variable for the web view's processes alone (every other child
// gets the player's environment): call it first in main, while the process
// has one thread.
void choose_web_view_drawing();

} // namespace tervak::shell::gtk
