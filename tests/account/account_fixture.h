/*
 * Gives account tests a temporary launcher home, three fakes and a context wired to them. The
 * fakes note each request before they succeed or fail with the text in fail_with, and the tests
 * read those notes afterwards. The context runs tasks in the background, so a test calls
 * wait_for_tasks or end_context before it looks at what they did. The file helpers work in the
 * data folder of the temporary home.
 */
#pragma once

// Recording fakes of what the shell will provide (the event emitter, the
// browser, the window "main") and a launcher home with an account context
// over them.

#include "account/account_context.h"
#include "core/event_emitter.h"
#include "core/persisted_state_store.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace account_test {

// The payload is kept as JSON text, so equality is by text: the same object with other spacing or
// key order is a different event.
struct EmittedEvent {
    std::string event;
    std::string payload;
    bool operator==(EmittedEvent const&) const = default;
};

// The lock lets a background task emit while the test reads the list.
class RecordingEmitter final : public tervak::core::EventEmitter {
public:
    tervak::Result<void> emit(std::string_view event, tervak::json::JsonText payload) override
    {
        std::lock_guard lock(m_mutex);
        // Noted before the failure is returned, so a failed emission shows up in events() as well.
        m_events.push_back({ std::string(event), payload.text() });
        if (fail_with)
            return tervak::failure(*fail_with);
        return {};
    }

    // Returns a copy made under the lock, so the caller can walk through it while further events
    // arrive.
    std::vector<EmittedEvent> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    // The names of the "analytics://goal" events, in order.
    std::vector<std::string> goals() const
    {
        // Works on the copy from events(), so no lock is held while parsing. A goal event whose
        // payload lacks a text under "goal" throws and fails the test.
        std::vector<std::string> names;
        for (auto const& event : events())
            if (event.event == "analytics://goal")
                names.push_back(nlohmann::json::parse(event.payload).at("goal").get<std::string>());
        return names;
    }

    // While this is set, every emit fails with its text. The test writes it without the lock, so
    // it should be set when no task can be emitting.
    std::optional<std::string> fail_with;

private:
    mutable std::mutex m_mutex;
    std::vector<EmittedEvent> m_events;
};

// Opens nothing; an address is kept even when the call is told to fail, so tests can count the
// attempts.
class RecordingBrowser final : public tervak::account::BrowserOpener {
public:
    tervak::Result<void> open_url(std::string const& address) override
    {
        std::lock_guard lock(m_mutex);
        m_opened.push_back(address);
        if (fail_with)
            return tervak::failure(*fail_with);
        return {};
    }

    std::vector<std::string> opened() const
    {
        std::lock_guard lock(m_mutex);
        return m_opened;
    }

    std::optional<std::string> fail_with;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;
};

// Unlike the other two fakes this one has no lock, so its calls must not overlap with the test's
// reads.
class FakeWindow final : public tervak::account::MainWindow {
public:
    bool exists() const override { return made; }
    tervak::Result<void> show() override { return record("show"); }
    tervak::Result<void> set_focus() override { return record("focus"); }

    // Answers exists() only: show and set_focus note their request and reply the same way whether
    // it is set or not.
    bool made = false;
    std::optional<std::string> fail_with;
    std::vector<std::string> requests;

private:
    // Both requests share one list, so a test can check their order, such as "show" before
    // "focus".
    tervak::Result<void> record(std::string request)
    {
        requests.push_back(std::move(request));
        if (fail_with)
            return tervak::failure(*fail_with);
        return {};
    }
};

// A tracker that posts nothing: the build has no authorization value.
inline tervak::account::TrackerSettings no_tracker() { return {}; }

class AccountFixture {
public:
    // By default the tracker has no authorization value and the sign-in settings are default-made;
    // a test passes its own to change either.
    explicit AccountFixture(
        tervak::account::TrackerSettings tracker = no_tracker(), tervak::account::SignInSettings sign_in = {})
        : m_context(new tervak::account::AccountContext {
            .events = events,
            .browser = browser,
            .window = window,
            .sign_in = std::move(sign_in),
            .tracker = std::move(tracker),
        })
    {
    }

    // Must not be called after end_context, which leaves the pointer null; the same goes for
    // wait_for_tasks.
    tervak::account::AccountContext& context() { return *m_context; }
    // Waits for every post and browser task started so far.
    void wait_for_tasks() { m_context->tasks.wait_idle(); }
    // Ends the context (and its tasks) before the test looks at what remains.
    void end_context() { m_context.reset(); }

    std::filesystem::path data_dir() const { return home.data_dir(); }
    std::filesystem::path state_path() const { return data_dir() / "state.json"; }
    std::filesystem::path sensitive_log_path() const { return data_dir() / "debqa-sensitive.log"; }

    void write_data_file(std::string const& name, std::string const& text) const
    {
        tervak::test::write_fixture_file(data_dir(), name, text);
    }
    // The text is written as given, so a test can also plant a damaged state file.
    void write_state(std::string const& text) const { write_data_file("state.json", text); }
    void write_launcher_config(std::string const& text) const
    {
        write_data_file("launcher-config.json", text);
    }
    std::string read_data_file(std::string const& name) const
    {
        // A missing file reads as an empty text, so a log that was never written and an empty one
        // look the same to the test.
        auto const path = data_dir() / name;
        return std::filesystem::exists(path) ? tervak::test::read_whole_file(path) : std::string();
    }
    std::string sensitive_log() const { return read_data_file("debqa-sensitive.log"); }

    // Saves made from now on fail ("state.tmp" cannot be written), loads still work.
    void break_state_saves() const { std::filesystem::create_directories(data_dir() / "state.tmp"); }
    // Takes the blocking folder away while it is empty and throws if something was put in it;
    // without a folder it does nothing.
    void mend_state_saves() const { std::filesystem::remove(data_dir() / "state.tmp"); }

    tervak::core::PersistedState state() const
    {
        auto state = tervak::core::load_persisted_state();
        // A failed load marks the test as failed but does not stop it; the default state is
        // returned instead. The error is read only when the expectation fails, when there is one.
        EXPECT_TRUE(state.has_value()) << state.error();
        return state.value_or(tervak::core::PersistedState {});
    }

    // Declared first, so the context ends before the home goes.
    tervak::test::TemporaryLauncherHome home;
    // The fakes also stand before m_context: members are destroyed in reverse order, so tasks
    // still running while the context ends find them alive.
    RecordingEmitter events;
    RecordingBrowser browser;
    FakeWindow window;

private:
    // Held by pointer so that end_context can destroy it while the home and the fakes remain for
    // inspection.
    std::unique_ptr<tervak::account::AccountContext> m_context;
};

} // namespace account_test
