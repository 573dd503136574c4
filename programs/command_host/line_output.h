#pragma once

#include "core/hand_over_queue.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace tervak::tools {

// Lines for a reader at the other end of a pipe, from any thread: they are
// gathered and written together, at most `delay` after they came, so that an
// install's hundreds of thousands of events cost a few thousand writes and a
// reader waiting on a line does not notice the wait. A line is handed over
// without a lock and the writes happen on a thread of their own, so the file
// jobs that report never wait for the pipe or for one another.
class LineOutput {
public:
    explicit LineOutput(std::FILE* out, std::chrono::milliseconds delay = std::chrono::milliseconds(20));
    // Writes what still waits.
    ~LineOutput();
    LineOutput(LineOutput const&) = delete;
    LineOutput& operator=(LineOutput const&) = delete;

    void write_line(std::string line);
    // Writes what waits now, before returning.
    void flush();

private:
    void flush_when_due();

    std::FILE* const m_out;
    std::chrono::milliseconds const m_delay;
    core::HandOverQueue<std::string> m_waiting;
    // Held from taking the waiting lines to their write, so that lines reach
    // the output in the order they were given; only the writing thread and a
    // caller of `flush` take it.
    std::mutex m_write_mutex;
    std::mutex m_close_mutex;
    std::condition_variable m_closing;
    bool m_closed = false;
    std::thread m_flusher; // last: it starts once the members above exist
};

} // namespace tervak::tools
