#include "platform/file_append.h"
#include "platform/file_operations.h"
#include "platform/os_error.h"
#include "platform/tool_folder.h"
#include "support/fault_injecting_file_system.h"
#include "support/fixture_files.h"
#include "support/mount_namespace.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <span>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tervak;
using platform::FileOperation;
namespace fs = std::filesystem;

namespace {

class FileSystemTest : public testing::Test {
protected:
    fs::path const& root() const { return m_folder.path(); }
    fs::path path(char const* name) const { return m_folder.path() / name; }

    // Runs `check` on the system's file system and on a view walked from the
    // test's folder, which reach every folder alike.
    template<class Check>
    void on_each_view(Check const& check)
    {
        auto const walked = files.walked_from(root());
        for (auto* view : { &files, walked.get() }) {
            SCOPED_TRACE(view == &files ? "the system's" : "a walked view");
            check(*view);
        }
    }

    platform::FileSystem& files = platform::system_file_system();

private:
    test::TemporaryFolder m_folder;
};

} // namespace

TEST_F(FileSystemTest, status_reports_missing_paths_without_failing_and_links_as_asked)
{
    test::write_fixture_file(root(), "file", "12345");
    fs::create_symlink(path("file"), path("link"));

    EXPECT_EQ(
        files.status(path("missing"), platform::LinkHandling::follow)->type, platform::FileType::not_found);
    EXPECT_EQ(files.status(path("file") / "below", platform::LinkHandling::follow)->type,
        platform::FileType::not_found);
    auto const followed = files.status(path("link"), platform::LinkHandling::follow);
    EXPECT_EQ(followed->type, platform::FileType::regular);
    EXPECT_EQ(followed->size, 5u);
    EXPECT_EQ(
        files.status(path("link"), platform::LinkHandling::no_follow)->type, platform::FileType::symlink);

    fs::permissions(path("file"), fs::perms::owner_read);
    EXPECT_TRUE(files.status(path("file"), platform::LinkHandling::follow)->read_only);
}

TEST_F(FileSystemTest, create_directories_makes_every_ancestor_and_fails_on_a_file_in_the_way)
{
    ASSERT_TRUE(files.create_directories(path("a/b/c")));
    EXPECT_TRUE(fs::is_directory(path("a/b/c")));
    EXPECT_TRUE(files.create_directories(path("a/b/c")));

    test::write_fixture_file(root(), "plain", "x");
    EXPECT_EQ(files.create_directories(path("plain")).error(), "File exists (os error 17)");
    EXPECT_EQ(files.create_directories(path("plain/below")).error(), "Not a directory (os error 20)");
}

TEST_F(FileSystemTest, remove_tree_removes_links_and_never_what_they_point_to)
{
    fs::create_directories(path("outside/kept"));
    test::write_fixture_file(root(), "outside/kept/precious", "keep me");
    fs::create_directories(path("tree/sub/deeper"));
    test::write_fixture_file(root(), "tree/sub/deeper/file", "x");
    fs::create_directory_symlink(path("outside"), path("tree/sub/link-to-folder"));
    fs::create_symlink(path("outside/kept/precious"), path("tree/link-to-file"));
    fs::create_directory_symlink(path("outside"), path("top-link"));

    ASSERT_TRUE(files.remove_tree(path("tree")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("tree"))));
    // A link given as the path itself goes, and only the link.
    ASSERT_TRUE(files.remove_tree(path("top-link")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("top-link"))));
    EXPECT_EQ(test::read_whole_file(path("outside/kept/precious")), "keep me");

    EXPECT_EQ(files.remove_tree(path("missing")).error(), "No such file or directory (os error 2)");
}

TEST_F(FileSystemTest, remove_tree_never_enters_what_another_file_system_mounts_in_the_tree)
{
    if (auto const refused = test::enter_private_mount_namespace())
        GTEST_SKIP() << *refused;
    on_each_view([&](platform::FileSystem& view) {
        test::write_fixture_file(root(), "outside/precious", "keep me");
        test::write_fixture_file(root(), "tree/file", "x");
        test::write_fixture_file(root(), "tree/sub/deeper/file", "x");
        fs::create_directories(path("tree/bound"));
        fs::create_directories(path("tree/sub/disk"));
        // The same disk seen a second time, and a file system of its own.
        auto const bound = test::ScopedMount::bind(path("outside"), path("tree/bound"));
        auto const disk = test::ScopedMount::tmpfs(path("tree/sub/disk"));
        test::write_fixture_file(root(), "tree/sub/disk/saved", "keep me too");

        EXPECT_EQ(view.remove_tree(path("tree")).error(), "Device or resource busy (os error 16)");

        EXPECT_EQ(test::read_whole_file(path("outside/precious")), "keep me");
        EXPECT_EQ(test::read_whole_file(path("tree/sub/disk/saved")), "keep me too");
        EXPECT_FALSE(fs::exists(path("tree/file")));
        EXPECT_FALSE(fs::exists(path("tree/sub/deeper")));
    });
}

// The walk holds no descriptor for each level it is down: under a limit of
// 256 descriptors a tree twice as deep goes whole.
TEST_F(FileSystemTest, remove_tree_takes_a_tree_deeper_than_the_descriptors_it_may_hold)
{
    rlimit usual {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &usual), 0);
    on_each_view([&](platform::FileSystem& view) {
        test::make_folder_chain(path("tree"), 512);
        rlimit lowered = usual;
        lowered.rlim_cur = std::min<rlim_t>(usual.rlim_cur, 256);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

        auto const removed = view.remove_tree(path("tree"));

        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &usual), 0);
        EXPECT_TRUE(removed) << removed.error();
        EXPECT_FALSE(fs::exists(path("tree")));
        fs::remove_all(path("tree"));
    });
}

TEST_F(FileSystemTest, link_or_copy_links_on_one_volume_and_copies_when_no_link_can_be_made)
{
    test::write_fixture_file(root(), "source", "payload");
    ASSERT_TRUE(platform::link_or_copy(files, path("source"), path("linked")));
    EXPECT_TRUE(fs::equivalent(path("source"), path("linked")));

    platform::FaultInjectingFileSystem no_links(files);
    no_links.fail_nth(1, EXDEV, FileOperation::hard_link);
    ASSERT_TRUE(platform::link_or_copy(no_links, path("source"), path("copied")));
    EXPECT_FALSE(fs::equivalent(path("source"), path("copied")));
    EXPECT_EQ(test::read_whole_file(path("copied")), "payload");

    platform::FaultInjectingFileSystem nothing_works(files);
    nothing_works.fail_nth(1, EXDEV, FileOperation::hard_link);
    nothing_works.fail_nth(1, ENOSPC, FileOperation::copy_file);
    EXPECT_EQ(platform::link_or_copy(nothing_works, path("source"), path("neither")).error(),
        "No space left on device (os error 28)");
}

TEST_F(FileSystemTest,
    atomic_replace_flushes_the_temporary_file_renames_it_over_the_target_and_flushes_the_folder)
{
    test::write_fixture_file(root(), "target.json", "old");
    platform::FaultInjectingFileSystem watched(files);

    ASSERT_TRUE(platform::replace_file_atomically(watched, path("target.json"), path("target.tmp"), "new"));
    EXPECT_EQ(test::read_whole_file(path("target.json")), "new");
    EXPECT_FALSE(fs::exists(path("target.tmp")));

    std::vector<FileOperation> operations;
    for (auto const& record : watched.journal())
        operations.push_back(record.operation);
    // The target is never removed first: at every moment it holds the old or the new text.
    EXPECT_EQ(operations,
        (std::vector { FileOperation::write_file, FileOperation::status, FileOperation::rename,
            FileOperation::sync_folder }));
    EXPECT_EQ(watched.journal()[2].second_path, path("target.json"));
}

TEST_F(FileSystemTest, atomic_replace_refuses_a_folder_or_a_read_only_file_in_the_targets_place)
{
    fs::create_directory(path("folder.json"));
    auto const over_folder
        = platform::replace_file_atomically(files, path("folder.json"), path("folder.tmp"), "new");
    ASSERT_FALSE(over_folder);
    EXPECT_EQ(over_folder.error().step, platform::ReplaceStep::replace_target);
    EXPECT_EQ(over_folder.error().text, "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(path("folder.json")));
    EXPECT_EQ(test::read_whole_file(path("folder.tmp")), "new");

    test::write_fixture_file(root(), "locked.json", "old");
    fs::permissions(path("locked.json"), fs::perms::owner_read | fs::perms::group_read);
    auto const over_locked
        = platform::replace_file_atomically(files, path("locked.json"), path("locked.tmp"), "new");
    ASSERT_FALSE(over_locked);
    EXPECT_EQ(over_locked.error().step, platform::ReplaceStep::replace_target);
    EXPECT_EQ(over_locked.error().text, "Permission denied (os error 13)");
    EXPECT_EQ(test::read_whole_file(path("locked.json")), "old");
}

TEST_F(FileSystemTest, a_program_copy_is_a_new_file_that_takes_the_targets_name_and_writes_through_no_name)
{
    test::write_fixture_file(root(), "new.exe", "new program");
    test::write_fixture_file(root(), "elsewhere", "keep me");
    // Names that share or lead to bytes of someone else's: the target's other
    // name, and a link waiting at the temporary name.
    test::write_fixture_file(root(), "Tervak.exe", "old program");
    fs::create_hard_link(path("Tervak.exe"), path("second-name"));
    fs::create_symlink(path("elsewhere"), path("Tervak.part"));

    ASSERT_TRUE(
        platform::replace_with_program_copy(files, path("new.exe"), path("Tervak.exe"), path("Tervak.part")));
    EXPECT_EQ(test::read_whole_file(path("Tervak.exe")), "new program");
    EXPECT_EQ(test::read_whole_file(path("second-name")), "old program");
    EXPECT_EQ(test::read_whole_file(path("elsewhere")), "keep me");
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("Tervak.part"))));
    EXPECT_EQ(fs::status(path("Tervak.exe")).permissions(), static_cast<fs::perms>(0755));

    // A link at the target is replaced, not written through.
    fs::create_symlink(path("elsewhere"), path("linked.exe"));
    ASSERT_TRUE(
        platform::replace_with_program_copy(files, path("new.exe"), path("linked.exe"), path("linked.part")));
    EXPECT_FALSE(fs::is_symlink(path("linked.exe")));
    EXPECT_EQ(test::read_whole_file(path("elsewhere")), "keep me");
}

TEST_F(FileSystemTest, a_program_copy_that_fails_leaves_the_target_and_no_temporary_file)
{
    test::write_fixture_file(root(), "new.exe", "new program");
    struct Case {
        FileOperation failing;
        int code;
        platform::ReplaceStep step;
    };
    Case const cases[] = {
        { FileOperation::open_for_reading, ENOENT, platform::ReplaceStep::write_temporary },
        { FileOperation::open_for_writing, ENOSPC, platform::ReplaceStep::write_temporary },
        { FileOperation::rename, EACCES, platform::ReplaceStep::finish },
    };
    for (auto const& entry : cases) {
        test::write_fixture_file(root(), "Tervak.exe", "old program");
        platform::FaultInjectingFileSystem faulty(files);
        faulty.fail_nth(1, entry.code, entry.failing);
        auto const copied = platform::replace_with_program_copy(
            faulty, path("new.exe"), path("Tervak.exe"), path("Tervak.part"));
        ASSERT_FALSE(copied);
        EXPECT_EQ(copied.error().step, entry.step);
        EXPECT_EQ(copied.error().text, platform::os_error_text(entry.code));
        EXPECT_EQ(test::read_whole_file(path("Tervak.exe")), "old program");
        EXPECT_FALSE(fs::exists(path("Tervak.part")));
    }
}

// Runs `read` on a thread of its own and answers its failure text; "read"
// when it succeeded, and "waited" when it was still waiting after a time
// far beyond any open's, and then a writer comes to the FIFO so that it ends.
std::string outcome_of(std::function<Result<void>()> const& read, fs::path const& fifo)
{
    using namespace std::chrono_literals;
    auto pending = std::async(std::launch::async, read);
    if (pending.wait_for(10s) != std::future_status::ready) {
        int const writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
        (void)pending.get();
        return "waited";
    }
    auto const result = pending.get();
    return result ? "read" : result.error();
}

// A FIFO where a file is read would hold a plain open until some writer came,
// and a device is no file of the launcher's: every reader refuses both at
// once, through a game folder's view as well.
TEST_F(FileSystemTest, a_fifo_or_a_device_where_a_file_is_read_is_refused_at_once)
{
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", path("device"));
    auto const walked = files.walked_from(root());
    using Reader = std::function<Result<void>(fs::path const&)>;
    Reader const read_whole = [&](fs::path const& at) -> Result<void> {
        TRY(files.read_file(at));
        return {};
    };
    Reader const open_to_read = [&](fs::path const& at) -> Result<void> {
        TRY(files.open_for_reading(at));
        return {};
    };
    Reader const walked_read_whole = [&](fs::path const& at) -> Result<void> {
        TRY(walked->read_file(at));
        return {};
    };
    Reader const walked_open_to_read = [&](fs::path const& at) -> Result<void> {
        TRY(walked->open_for_reading(at));
        return {};
    };
    struct Case {
        char const* reader;
        Reader read;
        char const* name;
    };
    // The view never follows the link to the device, so that is no case of its own.
    Case const cases[] = {
        { "read_file", read_whole, "fifo" },
        { "read_file", read_whole, "device" },
        { "open_for_reading", open_to_read, "fifo" },
        { "open_for_reading", open_to_read, "device" },
        { "walked read_file", walked_read_whole, "fifo" },
        { "walked open_for_reading", walked_open_to_read, "fifo" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.reader) + " of " + c.name);
        auto const at = path(c.name);
        EXPECT_EQ(outcome_of([&] { return c.read(at); }, path("fifo")), "Invalid argument (os error 22)");
    }
    EXPECT_EQ(fs::status(path("fifo")).type(), fs::file_type::fifo);
}

// Runs `write` on a thread of its own and answers its failure text, or
// "written"; "waited" when it was still waiting after a time far beyond any
// open's (shorter than the reader's: a table of writers that all wait must
// still end well within the test's time-out), and then a reader comes to
// the FIFO so that it ends.
std::string write_outcome_of(std::function<Result<void>()> const& write, fs::path const& fifo)
{
    using namespace std::chrono_literals;
    auto pending = std::async(std::launch::async, write);
    if (pending.wait_for(5s) != std::future_status::ready) {
        // Held open until the writer is done: a write to a FIFO that nobody
        // reads any more would end this process.
        int const reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        (void)pending.get();
        if (reader >= 0)
            ::close(reader);
        return "waited";
    }
    auto const result = pending.get();
    return result ? "written" : result.error();
}

// A link or a FIFO that someone put where the launcher writes a file is never
// written through and never waited on: a writer of a whole file puts a new
// file in its place; an appending writer refuses it at once.
TEST_F(FileSystemTest, a_link_or_a_fifo_where_a_file_is_written_is_replaced_or_refused_at_once)
{
    auto const walked = files.walked_from(root());
    test::write_fixture_file(root(), "source", "bytes");
    using Writer = std::function<Result<void>(fs::path const&)>;
    auto const whole_file = [](platform::FileSystem& view) -> Writer {
        return [&view](
                   fs::path const& at) { return view.write_file(at, "bytes", platform::Durability::synced); };
    };
    auto const copy = [&](platform::FileSystem& view) -> Writer {
        return [&, view = &view](fs::path const& at) { return view->copy_file(path("source"), at); };
    };
    auto const opened_to_write = [](platform::FileSystem& view, platform::WriteStart start) -> Writer {
        return [&view, start](fs::path const& at) -> Result<void> {
            auto file = TRY(view.open_for_writing(at, start));
            TRY(file.write_all(std::as_bytes(std::span(std::string_view("bytes")))));
            return file.close();
        };
    };
    Writer const appended = [](fs::path const& at) { return platform::append_to_file(at, "bytes"); };
    Writer const tool = [](fs::path const& at) {
        return platform::write_tool_program(at, std::as_bytes(std::span(std::string_view("bytes"))));
    };
    struct Case {
        char const* writer;
        Writer write;
        bool appends = false;
    };
    Case const cases[] = {
        { "write_file", whole_file(files) },
        { "walked write_file", whole_file(*walked) },
        { "copy_file", copy(files) },
        { "walked copy_file", copy(*walked) },
        { "open_for_writing", opened_to_write(files, platform::WriteStart::truncate) },
        { "open_for_writing to append", opened_to_write(files, platform::WriteStart::append), true },
        { "walked open_for_writing to append", opened_to_write(*walked, platform::WriteStart::append), true },
        { "append_to_file", appended, true },
        { "write_tool_program", tool },
    };
    for (auto const& c : cases) {
        for (bool const fifo : { true, false }) {
            SCOPED_TRACE(std::string(c.writer) + (fifo ? " at a FIFO" : " at a link"));
            auto const at = path("planted");
            fs::remove(at);
            test::write_fixture_file(root(), "outside", "the player's");
            if (fifo)
                ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
            else
                fs::create_symlink(path("outside"), at);

            auto const outcome = write_outcome_of([&] { return c.write(at); }, at);

            EXPECT_EQ(test::read_whole_file(path("outside")), "the player's");
            if (!c.appends) {
                EXPECT_EQ(outcome, "written");
                EXPECT_EQ(fs::symlink_status(at).type(), fs::file_type::regular);
                // Read only when it is a file: a FIFO left there would hold the read.
                if (fs::is_regular_file(fs::symlink_status(at))) {
                    EXPECT_EQ(test::read_whole_file(at), "bytes");
                }
                continue;
            }
            EXPECT_EQ(outcome,
                fifo ? "Invalid argument (os error 22)" : "Too many levels of symbolic links (os error 40)");
            EXPECT_EQ(fs::symlink_status(at).type(), fifo ? fs::file_type::fifo : fs::file_type::symlink);
        }
    }
}

TEST(FaultInjection, counts_all_operations_or_those_of_one_kind_and_journals_the_failures)
{
    test::TemporaryFolder folder;
    platform::FaultInjectingFileSystem faulty(platform::system_file_system());
    faulty.fail_nth(3, ENOSPC);
    faulty.fail_nth(2, EROFS, FileOperation::write_file);

    auto const a = folder.path() / "a";
    EXPECT_TRUE(faulty.write_file(a, "1", platform::Durability::buffered));
    EXPECT_TRUE(faulty.status(a, platform::LinkHandling::follow));
    EXPECT_EQ(faulty.read_file(a).error(), "No space left on device (os error 28)");
    EXPECT_EQ(faulty.write_file(a, "2", platform::Durability::buffered).error(),
        "Read-only file system (os error 30)");
    EXPECT_EQ(faulty.read_file(a), "1");

    auto const journal = faulty.journal();
    ASSERT_EQ(journal.size(), 5u);
    EXPECT_EQ(journal[2].error_code, ENOSPC);
    EXPECT_EQ(journal[3].error_code, EROFS);
    EXPECT_EQ(journal[4].error_code, std::nullopt);
}
