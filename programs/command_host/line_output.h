#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tervak::tools {

// Lines for a reader at the other end of a pipe, from any thread: they are
// gathered and written together, at most `delay` after the first of them or
// as soon as `limit` bytes wait, so that an install's hundreds of thousands of
// events cost a few thousand writes and a reader waiting on a line does not
// notice the wait.
class LineOutput {
public:
    explicit LineOutput(std::FILE* out, std::chrono::milliseconds delay = std::chrono::milliseconds(20),
        std::size_t limit = 64 * 1024);
    // Writes what still waits.
    ~LineOutput();
    LineOutput(LineOutput const&) = delete;
    LineOutput& operator=(LineOutput const&) = delete;

    void write_line(std::string_view line);
    // Writes what waits now, before returning.
    void flush();

private:
    void flush_when_due();

    std::FILE* const m_out;
    std::chrono::milliseconds const m_delay;
    std::size_t const m_limit;
    // Held from taking the waiting lines to their write, so that lines reach
    // the output in the order they were given.
    std::mutex m_write_mutex;
    std::mutex m_mutex;
    std::condition_variable m_lines_came;
    std::string m_waiting;
    std::chrono::steady_clock::time_point m_first_waiting {};
    bool m_closed = false;
    std::thread m_flusher; // last: it starts once the members above exist
};

} // namespace tervak::tools
