#pragma once

#include "game/application_shell.h"
#include "game/download_flags.h"
#include "platform/process.h"
#include "support/fixture_files.h"
#include "support/wait_until.h"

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
#include <utility>
#include <vector>

// Fakes for the components and launch tests: the project's fake program put
// where the launcher looks, what it recorded, and a shell that keeps every
// window request and event.
namespace tervak::test {

using namespace std::chrono_literals;

// What one run of the fake program recorded.
struct FakeProgramRecord {
    std::vector<std::string> argv;
    std::string cwd;
    std::map<std::string, std::string> environment;
    int pid = 0;

    std::vector<std::string> arguments() const { return { argv.begin() + 1, argv.end() }; }
};

// How a copy of the fake program behaves when it runs.
struct FakeBehaviour {
    int exit_code = 0;
    int sleep_ms = 0;
    std::optional<std::filesystem::path> release {}; // waits until this file exists
};

// One copy of the project's fake program, at a path where the launcher looks.
class FakeProgram {
public:
    // Copies the program to `path` (folders made on the way) with the
    // permissions given: a downloaded game has no execute bit.
    explicit FakeProgram(
        std::filesystem::path path, std::filesystem::perms permissions = std::filesystem::perms::owner_all)
        : m_path(std::move(path))
    {
        std::filesystem::create_directories(m_path.parent_path());
        std::filesystem::copy_file(
            TERVAK_FAKE_PROGRAM, m_path, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(m_path, permissions);
    }

    std::filesystem::path const& path() const { return m_path; }

    // For the next runs; a new run also replaces the record of the last.
    void behave(FakeBehaviour const& behaviour) const
    {
        std::filesystem::remove(record_path());
        std::ofstream(m_path.string() + ".fake")
            << "exit=" << behaviour.exit_code << "\nsleep_ms=" << behaviour.sleep_ms << "\n"
            << (behaviour.release ? "release=" + behaviour.release->string() : "") << "\n";
    }

    bool has_run() const { return std::filesystem::exists(record_path()); }

    // Waits for the record of a run to appear, then reads it.
    FakeProgramRecord record() const
    {
        EXPECT_TRUE(wait_until([&] { return has_run(); })) << record_path();
        FakeProgramRecord record;
        std::ifstream input(record_path());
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

private:
    std::filesystem::path record_path() const { return m_path.string() + ".record"; }

    std::filesystem::path m_path;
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
class RecordingShell final : public game::ApplicationShell {
public:
    struct Event {
        std::string name;
        std::string payload;
    };

    Result<void> emit(std::string_view event, json::JsonText payload) override
    {
        std::lock_guard const lock(m_mutex);
        m_events.push_back({ std::string(event), payload.text() });
        m_changed.notify_all();
        return {};
    }

    Result<void> request_main_window(game::WindowRequest request) override
    {
        std::lock_guard const lock(m_mutex);
        m_requests.push_back(request);
        if (!has_window)
            return failure("window main not found");
        return {};
    }

    // Waits until `name` has been emitted `times` times in all, so that a
    // second game's exit is not taken for the first one's.
    bool wait_for_event(std::string_view name, std::chrono::milliseconds limit = 20s, std::size_t times = 1)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] {
            return static_cast<std::size_t>(std::ranges::count_if(m_events, [&](Event const& event) {
                return event.name == name;
            })) >= times;
        });
    }

    std::vector<Event> events() const
    {
        std::lock_guard const lock(m_mutex);
        return m_events;
    }
    std::vector<game::WindowRequest> requests() const
    {
        std::lock_guard const lock(m_mutex);
        return m_requests;
    }

    bool has_window = true;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
    std::vector<game::WindowRequest> m_requests;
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
    Result<platform::ProcessOutput> run(platform::ProcessSpec const&) override
    {
        return failure("not scripted");
    }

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
        game::SKIP_COMPONENTS_REQUESTED.store(false);
        game::GAME_RUNNING.store(false);
    }
};

} // namespace tervak::test
