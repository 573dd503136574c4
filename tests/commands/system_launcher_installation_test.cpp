/*
 * Sends one command through a headless application's command table and compares its answer before
 * and after another launcher has been registered. The answer travels through the callback in the
 * invocation, which must run before dispatch_command returns, because ask reads it straight
 * afterwards.
 */
#include "commands/dispatcher.h"
#include "headless_application.h"
#include "self_management/installed_programs_entry.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

using namespace tervak;

namespace {

// Short commands answer before dispatch returns; nothing goes to a task.
class NoTasks final : public commands::TaskRunner {
public:
    Result<void> run(std::function<void()>) override { return failure("no task expected"); }
};

commands::CommandAnswer ask(commands::CommandTable const& table)
{
    std::optional<commands::CommandAnswer> answer;
    NoTasks runner;
    commands::dispatch_command(table,
        commands::Invocation { "get_system_launcher_installation", {},
            [&answer](commands::CommandAnswer a) { answer = std::move(a); } },
        runner);
    // A missed callback is reported here, and the failure returned below spares the caller from
    // reading an empty optional.
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(failure("no answer"));
}

} // namespace

TEST(GetSystemLauncherInstallation, answers_the_other_registered_launcher_or_null)
{
    test::TemporaryLauncherHome home;
    tools::HeadlessApplication const application(
        { .sink = [](std::string_view, tervak::json::JsonText const&) {} });
    EXPECT_EQ(ask(application.table()), nlohmann::ordered_json(nullptr));

    auto const folder = home.root() / "Games" / "Tervak";
    test::write_fixture_file(folder, "Tervak.exe", "launcher");
    ASSERT_TRUE(self_management::register_uninstall_entry(folder, folder / "Tervak.exe"));
    auto const answer = ask(application.table());
    ASSERT_TRUE(answer) << answer.error();
    // Comparing the dumped text, not the parsed object, also pins the order of the keys and the
    // compact layout.
    EXPECT_EQ(answer->dump(),
        "{\"installDir\":\"" + folder.string() + "\",\"launcherPath\":\"" + (folder / "Tervak.exe").string()
            + "\",\"version\":\"2.8.59\"}");
}
