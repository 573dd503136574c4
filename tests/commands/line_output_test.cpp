// The command host's output: lines gathered into few writes, none of them
// held back from a reader that waits on it.

#include "line_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A pipe whose write end is a FILE, as the host's standard output is.
struct Pipe {
    Pipe()
    {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        read_end = ends[0];
        out = fdopen(ends[1], "w");
    }
    ~Pipe()
    {
        if (out)
            std::fclose(out);
        close(read_end);
    }
    // What arrives within `limit`, or until `wanted` bytes are in.
    std::string read_for(std::chrono::milliseconds limit, std::size_t wanted)
    {
        std::string text;
        auto const deadline = std::chrono::steady_clock::now() + limit;
        while (text.size() < wanted && std::chrono::steady_clock::now() < deadline) {
            pollfd ready { .fd = read_end, .events = POLLIN, .revents = 0 };
            if (poll(&ready, 1, 10) <= 0)
                continue;
            char buffer[65536];
            auto const got = read(read_end, buffer, sizeof buffer);
            if (got <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }

    int read_end = -1;
    std::FILE* out = nullptr;
};

TEST(LineOutput, a_lone_line_reaches_a_waiting_reader_without_a_flush)
{
    Pipe pipe;
    tervak::tools::LineOutput output(pipe.out, 20ms);
    std::string const line = R"({"event":"launcher://progress","payload":null})";
    output.write_line(line);
    // Bounded only against a hang: the line comes after about 20 ms.
    EXPECT_EQ(pipe.read_for(60s, line.size() + 1), line + "\n");
}

TEST(LineOutput, lines_from_several_threads_arrive_whole_and_each_thread_in_its_order)
{
    Pipe pipe;
    std::string text;
    {
        tervak::tools::LineOutput output(pipe.out, 20ms);
        std::thread reader([&] { text = pipe.read_for(60s, 4 * 20'000 * 8); });
        std::vector<std::thread> writers;
        for (char thread = 'a'; thread < 'e'; ++thread) {
            writers.emplace_back([&output, thread] {
                for (int i = 0; i < 20'000; ++i) {
                    auto number
                        = std::to_string(100'000 + i); // a letter, six digits and a line feed: eight bytes
                    output.write_line(std::string(1, thread) + number);
                }
            });
        }
        for (auto& writer : writers)
            writer.join();
        output.flush();
        reader.join();
    }
    std::vector<int> next(4, 100'000);
    std::size_t lines = 0;
    for (std::size_t at = 0; at < text.size();) {
        auto const end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        auto const line = text.substr(at, end - at);
        ASSERT_EQ(line.size(), 7u) << line;
        auto const thread = static_cast<std::size_t>(line[0] - 'a');
        ASSERT_LT(thread, 4u) << line;
        EXPECT_EQ(std::stoi(line.substr(1)), next[thread]++) << line;
        ++lines;
        at = end + 1;
    }
    EXPECT_EQ(lines, 80'000u);
}

TEST(LineOutput, lines_are_taken_while_nobody_reads_the_pipe_and_all_arrive_once_it_is_read)
{
    // The file jobs write their events as lines: a reader that stops reading
    // for a while must not stop them. Eight MiB is far more than a pipe holds.
    Pipe pipe;
    std::string const line(1023, 'x');
    constexpr int count = 8 * 1024;
    std::string text;
    {
        tervak::tools::LineOutput output(pipe.out, 20ms);
        std::atomic<bool> written { false };
        std::thread writer([&] {
            for (int i = 0; i < count; ++i)
                output.write_line(line);
            written = true;
        });
        // Bounded only against a hang: nobody reads until the writer is done.
        for (int waited = 0; !written && waited < 60'000; waited += 10)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(written) << "a line waited for the pipe's reader";
        std::thread reader([&] { text = pipe.read_for(60s, count * (line.size() + 1)); });
        writer.join();
        output.flush();
        reader.join();
    }
    EXPECT_EQ(text.size(), count * (line.size() + 1));
}

} // namespace
