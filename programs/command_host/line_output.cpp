#include "line_output.h"

namespace tervak::tools {

LineOutput::LineOutput(std::FILE* out, std::chrono::milliseconds delay)
    : m_out(out)
    , m_delay(delay)
    , m_flusher([this] { flush_when_due(); })
{
}

LineOutput::~LineOutput()
{
    {
        std::lock_guard const lock(m_close_mutex);
        m_closed = true;
    }
    m_closing.notify_one();
    m_flusher.join();
    flush();
}

void LineOutput::write_line(std::string line)
{
    line.push_back('\n');
    m_waiting.push(std::move(line));
}

void LineOutput::flush()
{
    std::lock_guard const write_lock(m_write_mutex);
    auto const lines = m_waiting.take_all();
    if (lines.empty())
        return;
    std::string text;
    std::size_t size = 0;
    for (auto const& line : lines)
        size += line.size();
    text.reserve(size);
    for (auto const& line : lines)
        text += line;
    // A reader that went away takes nothing more; the command still ends.
    (void)std::fwrite(text.data(), 1, text.size(), m_out);
    (void)std::fflush(m_out);
}

void LineOutput::flush_when_due()
{
    std::unique_lock lock(m_close_mutex);
    while (!m_closing.wait_for(lock, m_delay, [this] { return m_closed; })) {
        lock.unlock();
        flush();
        lock.lock();
    }
}

} // namespace tervak::tools
