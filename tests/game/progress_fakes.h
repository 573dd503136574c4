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
namespace tervak::game::testing {

using namespace std::chrono_literals;

// A start far from the clock's epoch, so "one second before" exists.
inline MonotonicInstant const fake_start = MonotonicInstant {} + 1000s;

// A clock whose time the test sets; a sleep on it moves the time forward by
// the slept duration and records it.
class FakeTime final : public MonotonicClock, public Sleeper {
public:
    MonotonicInstant now() const override
    {
        std::lock_guard const lock(mutex_);
        return now_;
    }

    void sleep_for(std::chrono::nanoseconds duration) override
    {
        std::size_t count = 0;
        {
            std::lock_guard const lock(mutex_);
            now_ += duration;
            sleeps_.push_back(duration);
            count = sleeps_.size();
        }
        if (on_sleep)
            on_sleep(count);
    }

    void advance(std::chrono::nanoseconds by)
    {
        std::lock_guard const lock(mutex_);
        now_ += by;
    }

    std::chrono::nanoseconds since_start() const { return now() - fake_start; }
    std::vector<std::chrono::nanoseconds> sleeps() const
    {
        std::lock_guard const lock(mutex_);
        return sleeps_;
    }

    Timing timing() { return { this, this }; }

    // Called after each sleep with the number of sleeps so far.
    std::function<void(std::size_t)> on_sleep;

private:
    mutable std::mutex mutex_;
    MonotonicInstant now_ = fake_start;
    std::vector<std::chrono::nanoseconds> sleeps_;
};

// Time shared by several threads: each thread that takes part enters before
// it starts and leaves when done; a sleeper blocks until the test moves the
// time past its wake-up. Threads that start together thus see one instant.
class ManualTime final : public MonotonicClock, public Sleeper {
public:
    MonotonicInstant now() const override
    {
        std::lock_guard const lock(mutex_);
        return now_;
    }

    void sleep_for(std::chrono::nanoseconds duration) override
    {
        std::unique_lock lock(mutex_);
        auto const wake = now_ + duration;
        auto const entry = wakes_.insert(wake);
        changed_.notify_all();
        changed_.wait(lock, [&] { return now_ >= wake; });
        wakes_.erase(entry);
        changed_.notify_all();
    }

    void enter()
    {
        std::lock_guard const lock(mutex_);
        ++participants_;
    }

    void leave()
    {
        std::lock_guard const lock(mutex_);
        --participants_;
        changed_.notify_all();
    }

    // Waits until every participant sleeps, then moves the time to the
    // earliest wake-up. Answers false once every participant has left.
    bool advance_when_all_sleep()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            bool const none_awake
                = wakes_.size() == participants_ && (wakes_.empty() || *wakes_.begin() > now_);
            return participants_ == 0 || none_awake;
        });
        if (participants_ == 0)
            return false;
        now_ = *wakes_.begin();
        changed_.notify_all();
        return true;
    }

    std::chrono::nanoseconds since_start() const { return now() - fake_start; }
    Timing timing() { return { this, this }; }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    MonotonicInstant now_ = fake_start;
    std::multiset<MonotonicInstant> wakes_;
    std::size_t participants_ = 0;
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

    Result<void> emit(std::string_view event, std::string payload) override
    {
        if (failure_text)
            return failure(*failure_text);
        std::lock_guard const lock(mutex_);
        events_.push_back({ std::string(event), payload, nlohmann::json::parse(payload) });
        if (on_emit)
            on_emit(events_.back());
        return {};
    }

    std::vector<Event> events() const
    {
        std::lock_guard const lock(mutex_);
        return events_;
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

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

// A folder of its own for one test, removed with everything in it.
class TemporaryFolder {
public:
    explicit TemporaryFolder(std::string const& label)
        : path_(std::filesystem::temp_directory_path()
            / ("tervak-" + label + "-" + std::to_string(getpid()) + "-"
                + std::to_string(std::random_device {}())))
    {
        std::filesystem::create_directories(path_);
    }
    ~TemporaryFolder() { std::filesystem::remove_all(path_); }
    TemporaryFolder(TemporaryFolder const&) = delete;
    TemporaryFolder& operator=(TemporaryFolder const&) = delete;

    std::filesystem::path const& path() const { return path_; }

    // Writes `bytes` to the file `name` of the folder and answers its path.
    std::filesystem::path write(std::string const& name, std::string const& bytes) const
    {
        auto const file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

private:
    std::filesystem::path path_;
};

// Clears the download flags around a test; they are process-wide.
struct DownloadFlagsCleared {
    DownloadFlagsCleared() { clear(); }
    ~DownloadFlagsCleared() { clear(); }
    static void clear()
    {
        DOWNLOAD_CANCELLED.store(false);
        DOWNLOAD_PAUSED.store(false);
    }
};

} // namespace tervak::game::testing
