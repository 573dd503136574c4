#include "platform/program_version.h"

#include "platform/executable_path.h"
#include "support/fixture_files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tervak::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ProgramVersion, is_read_from_the_program_file_and_only_from_a_whole_one)
{
    auto const self = system_executable_locator().executable_path();
    ASSERT_TRUE(self) << self.error();
    EXPECT_EQ(read_program_version(*self), std::optional<std::string>("9.8.7-tests"));

    test::TemporaryFolder folder { "tervak-program-version" };
    auto const image = test::read_whole_file(*self);
    fs::create_symlink(*self, folder.path() / "linked");
    struct Case {
        char const* name;
        fs::path path;
    };
    Case const cases[] = {
        { "another program", TERVAK_PROCESS_PROBE },
        { "the first half of the program", folder.write("half", image.substr(0, image.size() / 2)) },
        { "a program's head alone", folder.write("head", image.substr(0, 64)) },
        { "a text", folder.write("text", "2.8.59") },
        { "a link to the program", folder.path() / "linked" },
        { "nothing", folder.path() / "missing" },
        { "a folder", folder.path() },
    };
    for (auto const& entry : cases)
        EXPECT_EQ(read_program_version(entry.path), std::nullopt) << entry.name;
}

// The hand-over reads the registered launcher's file at start-up: a FIFO
// put at that path must not hold the start until something writes to it.
TEST(ProgramVersion, a_fifo_answers_none_without_waiting_for_a_writer)
{
    test::TemporaryFolder folder { "tervak-program-version" };
    auto const fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto answer = std::async(std::launch::async, [&] { return read_program_version(fifo); });
    if (answer.wait_for(10s) != std::future_status::ready) {
        // A writer releases the waiting open, so no thread outlives the test;
        // a writer that does not wait itself can never hang it either.
        int const writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
        ADD_FAILURE() << "reading the FIFO waited for a writer";
    }
    EXPECT_EQ(answer.get(), std::nullopt);
}

} // namespace
} // namespace tervak::platform
