/*
 * Runs commands through an application whose front end has no window, and checks which names are
 * handled and what each call is answered. Every test creates the temporary home, then the front
 * end, then the application in an inner block, so the application is destroyed while the objects
 * its callbacks touch still exist. The final expectations are read after that block, once the
 * destructor has returned.
 */
#include "app/application.h"
#include "silent_front_end.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace {

using tervak::test::FrontEnd;

struct Answered {
    std::optional<tervak::commands::CommandAnswer> answer;
    std::thread::id thread;
};

TEST(Application, a_long_command_answers_from_its_task_before_the_application_is_gone)
{
    tervak::test::TemporaryLauncherHome const home;
    FrontEnd front_end;
    // The callback holds its own share of this object, so it can be written from the task's thread
    // whatever becomes of the test's locals.
    auto const answered = std::make_shared<Answered>();
    {
        tervak::app::Application application(front_end.desktop());
        auto const outcome = application.dispatch("install_or_update", nlohmann::ordered_json::object(),
            [answered](tervak::commands::CommandAnswer answer) {
                answered->thread = std::this_thread::get_id();
                answered->answer = std::move(answer);
            });
        EXPECT_EQ(outcome, tervak::commands::DispatchOutcome::Handled);
    }
    EXPECT_TRUE(answered->answer.has_value());
    EXPECT_NE(answered->thread, std::this_thread::get_id());
}

TEST(Application, an_unknown_name_is_declined_and_never_answered_while_exit_reaches_the_front_end)
{
    tervak::test::TemporaryLauncherHome const home;
    FrontEnd front_end;
    // Atomic because an answer may arrive on a thread other than the test's.
    std::atomic<int> answers { 0 };
    {
        tervak::app::Application application(front_end.desktop());
        auto const count = [&answers](tervak::commands::CommandAnswer) { ++answers; };
        // "exit" is only the beginning of a known name, so names have to match in full.
        EXPECT_EQ(application.dispatch("exit", nlohmann::ordered_json::object(), count),
            tervak::commands::DispatchOutcome::Declined);
        EXPECT_EQ(answers.load(), 0);
        EXPECT_EQ(application.dispatch("exit_launcher", nlohmann::ordered_json::object(), count),
            tervak::commands::DispatchOutcome::Handled);
    }
    EXPECT_EQ(answers.load(), 1);
    EXPECT_EQ(front_end.exit_code, 0);
}

// The page's own close button: the front end is asked to end with 0, and
// the call still gets its null answer, the exit being the front end's to make.
TEST(Application, exit_launcher_asks_the_front_end_to_end_with_zero_and_answers_null)
{
    tervak::test::TemporaryLauncherHome const home;
    FrontEnd front_end;
    std::optional<tervak::commands::CommandAnswer> answer;
    // Copied inside the callback to prove the order: had the answer come before the exit request,
    // this would be empty and unequal to 0.
    std::optional<int> exit_code_when_answered;
    {
        tervak::app::Application application(front_end.desktop());
        application.dispatch(
            "exit_launcher", nlohmann::ordered_json::object(), [&](tervak::commands::CommandAnswer given) {
                exit_code_when_answered = front_end.exit_code;
                answer = std::move(given);
            });
    }
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->has_value()) << answer->error();
    EXPECT_TRUE((*answer)->is_null());
    EXPECT_EQ(exit_code_when_answered, 0);
    EXPECT_EQ(front_end.exit_code, 0);
}

} // namespace
