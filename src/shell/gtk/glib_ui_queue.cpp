#include "shell/gtk/glib_ui_queue.h"

namespace tervak::shell::gtk {

GlibUiQueue::~GlibUiQueue()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_tasks.clear();
    if (m_source != 0)
        g_source_remove(m_source);
}

void GlibUiQueue::post(std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return;
    m_tasks.push_back(std::move(task));
    // One source for the whole queue: several idle sources would be free to
    // run in any order.
    if (m_source == 0)
        m_source = g_idle_add_full(G_PRIORITY_DEFAULT, &GlibUiQueue::run_posted, this, nullptr);
}

gboolean GlibUiQueue::run_posted(gpointer queue)
{
    auto* self = static_cast<GlibUiQueue*>(queue);
    // A burst of events must not starve input and drawing: run what is there
    // now, then give the loop a turn.
    for (int budget = 64; budget > 0; --budget) {
        if (!self->run_next())
            return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

bool GlibUiQueue::run_next()
{
    std::function<void()> task;
    {
        std::lock_guard lock(m_mutex);
        if (m_tasks.empty()) {
            m_source = 0;
            return false;
        }
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
    }
    task();
    return true;
}

} // namespace tervak::shell::gtk
