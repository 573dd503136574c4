/*
 * Checks how running programs are named, listed and reported in the form of `tasklist`. The first
 * two tests feed fixed input to the naming and formatting functions; the others use real processes
 * and the `tasklist` that the process runner answers for. A copy of `sleep` under a game-like name
 * ties the parts together: it must turn up in the process scan and in the filtered list.
 */
#include "platform/process.h"
#include "platform/running_processes.h"
#include "platform/tasklist_format.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

using namespace tervak;
namespace fs = std::filesystem;

TEST(ImageName, comes_from_the_exe_link_else_from_the_first_argument_never_cut_short)
{
    using std::string_view_literals::operator""sv;
    EXPECT_EQ(
        platform::image_name_from("/opt/game/Tervak-Win64-Shipping.exe"sv, ""), "Tervak-Win64-Shipping.exe");
    // Linux adds ` (deleted)` to the exe link once the program's file is gone; it is not part of
    // the name.
    EXPECT_EQ(platform::image_name_from("/opt/game/Tervak.exe (deleted)"sv, ""), "Tervak.exe");
    // The `sv` suffix keeps the embedded NUL bytes that separate arguments; a plain literal would
    // end at the first. The name is longer than the 15 characters the kernel keeps as a process's
    // short name.
    EXPECT_EQ(platform::image_name_from(std::nullopt, "/usr/bin/a-name-longer-than-fifteen\0--flag\0"sv),
        "a-name-longer-than-fifteen");
    EXPECT_EQ(platform::image_name_from(std::nullopt, "relative-name\0"sv), "relative-name");
    EXPECT_EQ(platform::image_name_from(std::nullopt, ""), std::nullopt) << "kernel threads have no name";
}

TEST(TasklistFormat, lists_matching_processes_as_csv_lines_and_says_so_when_none_match)
{
    std::vector<platform::RunningProcess> const processes { { 4, "Tervak.exe", 123456 }, { 9, "other", 0 },
        { 12, "TERVAK.EXE", 5 } };
    // The filter ignores letter case, but each line keeps the process's own spelling. Memory is
    // grouped by thousands, so 123456 becomes `123,456 K`. The last argument, true, leaves out the
    // header line.
    EXPECT_EQ(platform::format_tasklist_csv(processes, "tervak.exe", true),
        "\"Tervak.exe\",\"4\",\"Console\",\"1\",\"123,456 K\"\r\n"
        "\"TERVAK.EXE\",\"12\",\"Console\",\"1\",\"5 K\"\r\n");
    EXPECT_EQ(platform::format_tasklist_csv(processes, "missing.exe", true),
        "INFO: No tasks are running which match the specified criteria.\r\n");
    EXPECT_TRUE(platform::format_tasklist_csv(processes, std::nullopt, false)
                    .starts_with("\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"\r\n"));
}

TEST(RunningProcesses, the_proc_scan_and_tasklist_find_a_running_program_by_its_file_name)
{
    test::TemporaryFolder folder;
    auto const program = folder.path() / "Tervak-Probe-Game.exe";
    // The copy gives the process a file name of its own.
    fs::copy_file("/bin/sleep", program);
    auto child = platform::system_process_runner().start({ .program = program, .arguments = { "30" } });
    ASSERT_TRUE(child) << child.error();
    int const id = (*child)->id();

    auto const processes = platform::list_running_processes();
    ASSERT_TRUE(processes) << processes.error();
    // Looked up by process id, so that the name is a result of the scan and not the search term.
    auto const found = std::ranges::find(*processes, id, &platform::RunningProcess::id);
    ASSERT_NE(found, processes->end());
    EXPECT_EQ(found->image_name, "Tervak-Probe-Game.exe");
    EXPECT_TRUE(std::ranges::any_of(*processes, [](auto const& p) { return p.id == ::getpid(); }));

    // `/NH` drops the header, so the output must begin with the program's own line.
    auto const listed = platform::system_process_runner().run({ .program = "tasklist",
        .arguments = { "/FI", "IMAGENAME eq tervak-probe-game.EXE", "/FO", "CSV", "/NH" },
        .output = platform::OutputHandling::capture });
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(listed->status.code, 0);
    EXPECT_TRUE(
        listed->standard_output.starts_with("\"Tervak-Probe-Game.exe\",\"" + std::to_string(id) + "\","))
        << listed->standard_output;

    (*child)->kill();
    (*child)->wait();
}

TEST(TasklistEmulation, an_option_it_does_not_know_ends_with_exit_code_1)
{
    auto const refused = platform::system_process_runner().run(
        { .program = "tasklist", .arguments = { "/SVC" }, .output = platform::OutputHandling::capture });
    // A refused option is a finished run with exit code 1, not a failure of the runner.
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_EQ(refused->status.code, 1);
    EXPECT_TRUE(refused->standard_error.starts_with("ERROR: Invalid argument/option - '/SVC'."))
        << refused->standard_error;
}
