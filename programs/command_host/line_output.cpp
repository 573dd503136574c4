#include "line_output.h"

namespace tervak::tools {

LineOutput::LineOutput(std::FILE* out, std::chrono::milliseconds delay, std::size_t limit)
    : m_out(out)
    , m_delay(delay)
    , m_limit(limit)
    , m_flusher([this] { flush_when_due(); })
{
}

LineOutput::~LineOutput()
{
    {
        std::lock_guard const lock(m_mutex);
        m_closed = true;
    }
    m_lines_came.notify_one();
    m_flusher.join();
    flush();
}

void LineOutput::write_line(std::string_view line)
{
    bool full = false;
    {
        std::lock_guard const lock(m_mutex);
        if (m_waiting.empty()) {
            m_first_waiting = std::chrono::steady_clock::now();
            m_lines_came.notify_one();
        }
        m_waiting.append(line);
        m_waiting.push_back('\n');
        full = m_waiting.size() >= m_limit;
    }
    if (full)
        flush();
}

void LineOutput::flush()
{
    std::lock_guard const write_lock(m_write_mutex);
    std::string lines;
    {
        std::lock_guard const lock(m_mutex);
        lines.swap(m_waiting);
    }
    if (lines.empty())
        return;
    // A reader that went away takes nothing more; the command still ends.
    (void)std::fwrite(lines.data(), 1, lines.size(), m_out);
    (void)std::fflush(m_out);
}

void LineOutput::flush_when_due()
{
    std::unique_lock lock(m_mutex);
    while (!m_closed) {
        m_lines_came.wait(lock, [this] { return m_closed || !m_waiting.empty(); });
        if (m_closed)
            return;
        m_lines_came.wait_until(lock, m_first_waiting + m_delay, [this] { return m_closed; });
        lock.unlock();
        flush();
        lock.lock();
    }
}

} // namespace tervak::tools
