/*
 * Checks how a page that reloads during a file operation picks that operation up again. tell_page
 * reports the run in progress and marks the page as told; the next run_or_follow for the same
 * command then waits for that run's answer instead of running its own body. Each test holds a run
 * open on another thread, tells or does not tell the page, and makes a second call whose body has
 * a recognisable answer. That answer shows whether the call followed or started afresh.
 */
#include "commands/file_operation_record.h"
#include "game/download_flags.h"
#include "json/json_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace tervak;
using namespace tervak::commands;

namespace {

// The page's window: what reached it.
class RecordingWindow final : public game::ApplicationShell {
public:
    Result<void> emit(std::string_view event, json::JsonText payload) override
    {
        // The run emits from its own thread while the test thread reads the list, so both sides
        // take the lock.
        std::scoped_lock const hold(m_mutex);
        m_events.push_back(std::string(event) + " " + payload.text());
        return {};
    }
    Result<void> request_main_window(game::WindowRequest) override { return {}; }
    // Returns a copy made under the lock; a reference would be read after the lock is gone.
    std::vector<std::string> events() const
    {
        std::scoped_lock const hold(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

json::JsonText progress_at(int percent)
{
    return json::to_json_text({ { "phase", "downloading" }, { "progress", percent } });
}

CommandAnswer answered(std::string text) { return nlohmann::ordered_json(std::move(text)); }

// One run of a command whose body the test lets end: it emits one progress
// and a goal, then waits.
struct HeldRun {
    // The body waits on may_end, and the constructor waits on started.
    std::promise<void> may_end;
    bool ended = false;
    std::promise<void> started;
    // Declared last so that it is destroyed first: a future from std::async blocks in its
    // destructor until the task ends, and the task still uses the two promises above.
    std::future<CommandAnswer> answer;

    HeldRun(
        FileOperationRecord& record, std::shared_ptr<RecordingWindow> const& window, std::string answer_text)
    {
        answer = std::async(std::launch::async, [this, &record, window, answer_text] {
            return record.run_or_follow(
                "install_or_update", window, [&](std::shared_ptr<core::EventEmitter> run) {
                    (void)run->emit("launcher://progress", progress_at(40));
                    (void)run->emit(
                        "analytics://goal", json::to_json_text({ { "goal", "GameDownloadStarted" } }));
                    // Signalled after both events are out, so once the constructor returns the
                    // record already knows the 40 percent and the window holds two events.
                    started.set_value();
                    may_end.get_future().wait();
                    return answered(answer_text);
                });
        });
        started.get_future().wait();
    }
    // The running task holds this object's address, so it must not be copied.
    HeldRun(HeldRun const&) = delete;
    HeldRun& operator=(HeldRun const&) = delete;
    // A test that stops early leaves no run waiting for good.
    ~HeldRun()
    {
        if (!ended)
            end();
    }

    void end()
    {
        // A promise can be set once and throws the second time; the flag keeps the destructor from
        // doing so after an explicit end.
        ended = true;
        may_end.set_value();
    }
};

// A later call whose body, if it ran, would answer "started again".
std::future<CommandAnswer> call_again(
    FileOperationRecord& record, std::shared_ptr<RecordingWindow> const& window, std::string const& command)
{
    // Runs on its own thread because a call that follows blocks until the run ends, and the test
    // thread is the one that ends it.
    return std::async(std::launch::async, [&record, window, command] {
        return record.run_or_follow(
            command, window, [](std::shared_ptr<core::EventEmitter>) { return answered("started again"); });
    });
}

} // namespace

TEST(FileOperationRecord, a_page_told_of_a_run_follows_it_to_its_answer_and_starts_nothing)
{
    FileOperationRecord record;
    auto const window = std::make_shared<RecordingWindow>();
    EXPECT_EQ(record.tell_page(), std::nullopt) << "nothing runs yet";

    HeldRun run(record, window, "installed");
    // The pause flag is shared by the whole process, so it is raised just around the tell and
    // lowered before any assertion can leave the test.
    game::DOWNLOAD_PAUSED.store(true);
    auto const told = record.tell_page();
    game::DOWNLOAD_PAUSED.store(false);
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(told->command, "install_or_update");
    EXPECT_EQ(told->progress, (nlohmann::ordered_json { { "phase", "downloading" }, { "progress", 40 } }));
    EXPECT_TRUE(told->paused);
    EXPECT_FALSE(told->cancelling);
    // The two are the progress and the analytics goal; recording them must not swallow them.
    EXPECT_EQ(window->events().size(), 2u) << "the run's events still reach the window";

    auto followed = call_again(record, window, "install_or_update");
    // A call that ran its own body would answer at once, so still waiting after 50 ms tells a
    // follow apart from a new start.
    EXPECT_EQ(followed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "the follow waits for the run";
    run.end();
    EXPECT_EQ(run.answer.get(), answered("installed"));
    EXPECT_EQ(followed.get(), answered("installed"));
    EXPECT_EQ(record.tell_page(), std::nullopt);
}

TEST(FileOperationRecord, a_run_that_ends_between_the_tell_and_the_follow_answers_the_follow_all_the_same)
{
    FileOperationRecord record;
    auto const window = std::make_shared<RecordingWindow>();
    HeldRun run(record, window, "cancelled");
    ASSERT_TRUE(record.tell_page().has_value());
    run.end();
    // Taking the run's answer first makes sure that run_or_follow has returned, so the next call
    // meets a finished run and not one about to finish.
    EXPECT_EQ(run.answer.get(), answered("cancelled"));
    EXPECT_EQ(call_again(record, window, "install_or_update").get(), answered("cancelled"));
    // Followed once: the next call is a run of its own.
    EXPECT_EQ(call_again(record, window, "install_or_update").get(), answered("started again"));
}

TEST(FileOperationRecord, without_a_tell_or_after_another_command_a_call_runs_its_own_body)
{
    FileOperationRecord record;
    auto const window = std::make_shared<RecordingWindow>();
    {
        // The page that started the run asks again (its body then refuses).
        HeldRun run(record, window, "installed");
        // The run is still going and the command is the same, yet no tell came first, so the call
        // does not wait.
        EXPECT_EQ(call_again(record, window, "install_or_update").get(), answered("started again"));
        run.end();
        EXPECT_EQ(run.answer.get(), answered("installed"));
    }
    {
        // A page told of the run that calls another command follows nothing.
        HeldRun run(record, window, "installed");
        ASSERT_TRUE(record.tell_page().has_value());
        EXPECT_EQ(call_again(record, window, "verify_game_files").get(), answered("started again"));
        run.end();
        EXPECT_EQ(run.answer.get(), answered("installed"));
        // The other command used up the tell, so even the matching command now starts afresh.
        EXPECT_EQ(call_again(record, window, "install_or_update").get(), answered("started again"));
    }
    {
        // A later state answer with nothing running ends what the page was told.
        HeldRun run(record, window, "installed");
        ASSERT_TRUE(record.tell_page().has_value());
        run.end();
        EXPECT_EQ(run.answer.get(), answered("installed"));
        // This empty tell is what drops the kept answer; without it the call below would get
        // "installed", as in the previous test.
        EXPECT_EQ(record.tell_page(), std::nullopt);
        EXPECT_EQ(call_again(record, window, "install_or_update").get(), answered("started again"));
    }
}
