#pragma once

#include "shell/desktop_shell.h"
#include "shell/ui_queue.h"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tervak::test {

// The desktop without a window: every call is written down in the order it
// came, as one line ("emit launcher://progress {…}", "minimize", …). The
// folder dialog answers with `folder_choice`.
class RecordingDesktopShell final : public shell::DesktopShell {
public:
    Result<void> emit(std::string_view event, json::JsonText payload) override
    {
        return record("emit " + std::string(event) + " " + payload.text());
    }
    Result<void> request_main_window(game::WindowRequest request) override
    {
        return record("window request " + std::to_string(static_cast<int>(request)));
    }
    Result<void> open_url(std::string const& address) override { return record("open_url " + address); }
    bool exists() const override { return true; }
    Result<void> show() override { return record("show"); }
    Result<void> set_focus() override { return record("set_focus"); }
    Result<void> minimize() override { return record("minimize"); }
    Result<void> request_close() override { return record("request_close"); }
    Result<void> start_dragging() override { return record("start_dragging"); }
    Result<void> toggle_maximize() override { return record("toggle_maximize"); }
    void choose_folder(shell::FolderDialogRequest request, shell::FolderChoice choice) override
    {
        (void)record("choose_folder " + request.title + " "
            + (request.start_folder ? request.start_folder->string() : std::string("(none)")));
        choice(folder_choice);
    }
    void request_exit(int exit_code) override { (void)record("exit " + std::to_string(exit_code)); }

    std::vector<std::string> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    std::optional<std::string> folder_choice;

private:
    Result<void> record(std::string call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
        return {};
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// A UI queue that runs nothing until the test says so, on the test's thread.
class ManualUiQueue final : public shell::UiQueue {
public:
    void post(std::function<void()> task) override
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    // Runs every posted task, including those posted meanwhile; answers how many.
    int run_all()
    {
        int ran = 0;
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(m_mutex);
                if (m_tasks.empty())
                    return ran;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
            ++ran;
        }
    }

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
};

} // namespace tervak::test
