#pragma once

#include "game/application_shell.h"
#include "game/download_flags.h"
#include "platform/process.h"
#include "support/fixture_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Fakes for the components and launch tests: the project's fake program put
// where the launcher looks, what it recorded, and a shell that keeps every
// window request and event.
namespace tervak::game::testing {

using namespace std::chrono_literals;

// The fake program copied to `destination` (folders made on the way), with
// the permissions given: a downloaded game has no execute bit.
inline std::filesystem::path install_fake_program(std::filesystem::path const& destination,
    std::filesystem::perms permissions = std::filesystem::perms::owner_all)
{
    std::filesystem::create_directories(destination.parent_path());
    std::filesystem::copy_file(
        TERVAK_FAKE_PROGRAM, destination, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(destination, permissions);
    return destination;
}

inline bool wait_until(std::function<bool()> const& done, std::chrono::milliseconds limit = 20s)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// What one run of the fake program wrote to $FAKE_RECORD.
struct FakeProgramRecord {
    std::vector<std::string> argv;
    std::string cwd;
    std::map<std::string, std::string> environment;
    int pid = 0;

    // Waits for the record to appear, then reads it.
    static FakeProgramRecord read(std::filesystem::path const& file)
    {
        EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(file); })) << file;
        FakeProgramRecord record;
        std::ifstream input(file);
        for (std::string line; std::getline(input, line);) {
            auto const tab = line.find('\t');
            auto const key = line.substr(0, tab);
            auto const value = line.substr(tab + 1);
            if (key == "argv")
                record.argv.push_back(value);
            else if (key == "cwd")
                record.cwd = value;
            else if (key == "pid")
                record.pid = std::stoi(value);
            else if (key == "env")
                record.environment[value.substr(0, value.find('='))] = value.substr(value.find('=') + 1);
        }
        return record;
    }

    std::vector<std::string> arguments() const { return { argv.begin() + 1, argv.end() }; }
};

// Whether the process lives and is not a zombie waiting to be reaped.
inline bool process_is_alive(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return false;
    auto const state_at = text.rfind(')') + 2;
    return state_at < text.size() && text[state_at] != 'Z';
}

// Ends a process the test left running (an installer the launcher let go).
inline void end_process(int pid)
{
    if (pid > 0)
        ::kill(pid, SIGKILL);
}

// Keeps the window requests and events; a test waits for an event by name.
class RecordingShell final : public ApplicationShell {
public:
    struct Event {
        std::string name;
        std::string payload;
    };

    Result<void> emit(std::string_view event, std::string payload) override
    {
        std::lock_guard const lock(mutex_);
        events_.push_back({ std::string(event), std::move(payload) });
        changed_.notify_all();
        return {};
    }

    Result<void> request_main_window(WindowRequest request) override
    {
        std::lock_guard const lock(mutex_);
        requests_.push_back(request);
        if (!has_window)
            return failure("window main not found");
        return {};
    }

    bool wait_for_event(std::string_view name, std::chrono::milliseconds limit = 20s)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            return std::ranges::any_of(events_, [&](Event const& event) { return event.name == name; });
        });
    }

    std::vector<Event> events() const
    {
        std::lock_guard const lock(mutex_);
        return events_;
    }
    std::vector<WindowRequest> requests() const
    {
        std::lock_guard const lock(mutex_);
        return requests_;
    }

    bool has_window = true;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
    std::vector<WindowRequest> requests_;
};

// A child whose answers the test scripts: exit codes a Linux process cannot
// give (1638), a failing status query, or one that never ends.
class ScriptedChild final : public platform::ChildProcess {
public:
    int id() const override { return 4242; }
    Result<std::optional<platform::ExitStatus>> try_wait() override
    {
        if (wait_failure)
            return failure(*wait_failure);
        if (polls_until_exit && (*polls_until_exit)-- == 0)
            return std::optional(status);
        return std::optional<platform::ExitStatus> {};
    }
    Result<platform::ExitStatus> wait() override { return status; }
    Result<void> kill() override
    {
        *killed = true;
        return {};
    }

    platform::ExitStatus status { .code = 0, .signal = std::nullopt };
    std::optional<int> polls_until_exit = 0; // none: runs for ever
    std::optional<std::string> wait_failure;
    std::shared_ptr<bool> killed = std::make_shared<bool>(false); // shared by the copies handed out
};

// Hands out the scripted child, or fails to start; keeps what it was asked to start.
class ScriptedRunner final : public platform::ProcessRunner {
public:
    Result<std::unique_ptr<platform::ChildProcess>> start(platform::ProcessSpec const& spec) override
    {
        started.push_back(spec);
        if (start_failure)
            return failure(*start_failure);
        return std::make_unique<ScriptedChild>(child);
    }
    Result<platform::ProcessOutput> run(platform::ProcessSpec const&) override { return failure("not scripted"); }

    ScriptedChild child;
    std::optional<std::string> start_failure;
    std::vector<platform::ProcessSpec> started;
};

// Clears the flags of the components and the launch around a test.
struct ComponentFlagsCleared {
    ComponentFlagsCleared() { clear(); }
    ~ComponentFlagsCleared() { clear(); }
    static void clear()
    {
        SKIP_COMPONENTS_REQUESTED.store(false);
        GAME_RUNNING.store(false);
    }
};

} // namespace tervak::game::testing
