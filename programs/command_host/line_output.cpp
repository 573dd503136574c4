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
    // Lines that waited long (a burst of events while the writer had no
    // core) are written in pieces of about this size, each line let go once
    // it is in a piece, so the burst is never held twice.
    constexpr std::size_t piece_size = 256 * 1024;
    std::lock_guard const write_lock(m_write_mutex);
    auto lines = m_waiting.take_all();
    if (lines.empty())
        return;
    std::string piece;
    piece.reserve(piece_size);
    // A reader that went away takes nothing more; the command still ends.
    auto const write_piece = [&] {
        (void)std::fwrite(piece.data(), 1, piece.size(), m_out);
        piece.clear();
    };
    for (auto& line : lines) {
        if (!piece.empty() && piece.size() + line.size() > piece_size)
            write_piece();
        piece += line;
        std::string().swap(line);
    }
    write_piece();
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
