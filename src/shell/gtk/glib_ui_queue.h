#pragma once

#include "shell/ui_queue.h"

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>

namespace tervak::shell::gtk {

// The UI queue over the default GLib main context: posted tasks wait in one
// queue and one idle source runs them in order on the thread that runs the
// context.
class GlibUiQueue final : public UiQueue {
public:
    GlibUiQueue() = default;
    // Drops what has not run yet; later posts are dropped too.
    ~GlibUiQueue() override;
    GlibUiQueue(GlibUiQueue const&) = delete;
    GlibUiQueue& operator=(GlibUiQueue const&) = delete;

    void post(std::function<void()> task) override;

private:
    static gboolean run_posted(gpointer queue);
    bool run_next();

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
    guint m_source = 0;
    bool m_closed = false;
};

} // namespace tervak::shell::gtk
