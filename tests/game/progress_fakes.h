#pragma once

#include "core/event_emitter.h"
#include "game/download_flags.h"
#include "game/wait_timing.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

// Fakes for the progress, pacing, gate and integrity tests: time that moves
// only when told, and an emitter that keeps what it is handed.
namespace tervak::test {

using namespace std::chrono_literals;

// A start far from the clock's epoch, so "one second before" exists.
inline game::MonotonicInstant const fake_start = game::MonotonicInstant {} + 1000s;

// A clock whose time the test sets; a sleep on it moves the time forward by
// the slept duration and records it.
class FakeTime final : public game::MonotonicClock, public game::Sleeper {
public:
    game::MonotonicInstant now() const override
    {
        std::lock_guard const lock(m_mutex);
        return m_now;
    }

    void sleep_for(std::chrono::nanoseconds duration) override
    {
        std::size_t count = 0;
        {
            std::lock_guard const lock(m_mutex);
            m_now += duration;
            m_sleeps.push_back(duration);
            count = m_sleeps.size();
        }
        if (on_sleep)
            on_sleep(count);
    }

    void advance(std::chrono::nanoseconds by)
    {
        std::lock_guard const lock(m_mutex);
        m_now += by;
    }

    std::chrono::nanoseconds since_start() const { return now() - fake_start; }
    std::vector<std::chrono::nanoseconds> sleeps() const
    {
        std::lock_guard const lock(m_mutex);
        return m_sleeps;
    }

    game::Timing timing() { return { this, this }; }

    // Called after each sleep with the number of sleeps so far.
    std::function<void(std::size_t)> on_sleep;

private:
    mutable std::mutex m_mutex;
    game::MonotonicInstant m_now = fake_start;
    std::vector<std::chrono::nanoseconds> m_sleeps;
};

// Time shared by several threads: each thread that takes part enters before
// it starts and leaves when done; a sleeper blocks until the test moves the
// time past its wake-up. Threads that start together thus see one instant.
class ManualTime final : public game::MonotonicClock, public game::Sleeper {
public:
    game::MonotonicInstant now() const override
    {
        std::lock_guard const lock(m_mutex);
        return m_now;
    }

    void sleep_for(std::chrono::nanoseconds duration) override
    {
        std::unique_lock lock(m_mutex);
        auto const wake = m_now + duration;
        auto const entry = m_wakes.insert(wake);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_now >= wake; });
        m_wakes.erase(entry);
        m_changed.notify_all();
    }

    void enter()
    {
        std::lock_guard const lock(m_mutex);
        ++m_participants;
    }

    void leave()
    {
        std::lock_guard const lock(m_mutex);
        --m_participants;
        m_changed.notify_all();
    }

    // Waits until every participant sleeps, then moves the time to the
    // earliest wake-up. Answers false once every participant has left.
    bool advance_when_all_sleep()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] {
            bool const none_awake
                = m_wakes.size() == m_participants && (m_wakes.empty() || *m_wakes.begin() > m_now);
            return m_participants == 0 || none_awake;
        });
        if (m_participants == 0)
            return false;
        m_now = *m_wakes.begin();
        m_changed.notify_all();
        return true;
    }

    std::chrono::nanoseconds since_start() const { return now() - fake_start; }
    game::Timing timing() { return { this, this }; }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    game::MonotonicInstant m_now = fake_start;
    std::multiset<game::MonotonicInstant> m_wakes;
    std::size_t m_participants = 0;
};

// Keeps every event with its payload parsed; a test may make it fail or act
// (set a flag, move time) when an event arrives.
class RecordingEmitter final : public core::EventEmitter {
public:
    struct Event {
        std::string name;
        std::string text;
        nlohmann::json payload;
    };

    Result<void> emit(std::string_view event, json::JsonText payload) override
    {
        if (failure_text)
            return failure(*failure_text);
        Event arrived { std::string(event), payload.text(), nlohmann::json::parse(payload.text()) };
        if (before_record)
            before_record(arrived);
        std::lock_guard const lock(m_mutex);
        m_events.push_back(std::move(arrived));
        if (on_emit)
            on_emit(m_events.back());
        return {};
    }

    std::vector<Event> events() const
    {
        std::lock_guard const lock(m_mutex);
        return m_events;
    }
    std::vector<nlohmann::json> payloads() const
    {
        std::vector<nlohmann::json> all;
        for (auto const& event : events())
            all.push_back(event.payload);
        return all;
    }

    std::optional<std::string> failure_text;
    std::function<void(Event const&)> on_emit;
    // Called before the event is kept, outside the emitter's lock, so that
    // it may wait for events of other threads.
    std::function<void(Event const&)> before_record;

private:
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
};

// Clears the download flags around a test; they are process-wide.
struct DownloadFlagsCleared {
    DownloadFlagsCleared() { clear(); }
    ~DownloadFlagsCleared() { clear(); }
    static void clear()
    {
        game::DOWNLOAD_CANCELLED.store(false);
        game::DOWNLOAD_PAUSED.store(false);
    }
};

} // namespace tervak::test
