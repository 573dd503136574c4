/*
 * Checks that a JSON text reaches its target through a temporary file beside it and a rename, so
 * that a failure before the rename leaves the old text in place. Contents and leftovers are
 * checked in a temporary folder; the order of the steps and the result of a failing one come from
 * a fault-injecting file system, which journals operations and can make a chosen one fail. The
 * last test lets several threads write one target at once, which works only if their writes take
 * turns.
 */
#include "core/atomic_json_file.h"
#include "support/fault_injecting_file_system.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <thread>

using namespace tervak;
using platform::FileOperation;
namespace fs = std::filesystem;

namespace {

// The members are initialised from top to bottom and the paths build on folder and data_dir, so
// their order matters. Nothing here creates data_dir: a test that needs it beforehand makes it
// itself.
class AtomicJsonFile : public testing::Test {
protected:
    test::TemporaryFolder folder;
    fs::path const data_dir = folder.path() / "app" / "launcher";
    fs::path const target = data_dir / "installed-game-manifest.json";
    fs::path const temporary = data_dir / "installed-game-manifest.tmp";
};

} // namespace

TEST_F(AtomicJsonFile, the_first_write_makes_the_folder_and_leaves_no_temporary_file)
{
    ASSERT_TRUE(core::write_json_text_atomically(target, "{\n  \"gameVersion\": \"1.0\"\n}"));
    EXPECT_EQ(test::read_whole_file(target), "{\n  \"gameVersion\": \"1.0\"\n}");
    EXPECT_FALSE(fs::exists(temporary));

    auto const first = test::read_whole_file(target);
    ASSERT_TRUE(core::write_json_text_atomically(target, first));
    EXPECT_EQ(test::read_whole_file(target), first);
    EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(AtomicJsonFile, a_record_is_written_in_the_pretty_layout_without_a_final_line_break)
{
    // Bytes outside ASCII must come out as they went in, not as escapes, and an empty object stays
    // on one line while a filled array is spread out.
    nlohmann::ordered_json const record
        = { { "schemaVersion", 1 }, { "files", nlohmann::ordered_json::array({ 1, 2 }) },
              { "executable", "Tervak/\xd0\xb8\xd0\xb3\xd1\x80\xd0\xb0.exe" },
              { "empty", nlohmann::ordered_json::object() } };
    ASSERT_TRUE(core::write_json_atomically(target, record));
    EXPECT_EQ(test::read_whole_file(target),
        "{\n  \"schemaVersion\": 1,\n  \"files\": [\n    1,\n    2\n  ],\n"
        "  \"executable\": \"Tervak/\xd0\xb8\xd0\xb3\xd1\x80\xd0\xb0.exe\",\n  \"empty\": {}\n}");

    // Serialising fails on the byte that is not valid UTF-8, before the target is touched, so the
    // record written above is still there.
    EXPECT_EQ(core::write_json_atomically(target, fs::path("Tervak/bad\xff.exe")).error(),
        "Не удалось сериализовать JSON: path contains invalid UTF-8 characters");
    EXPECT_TRUE(test::read_whole_file(target).starts_with("{\n  \"schemaVersion\": 1,"))
        << "the old file stays";
}

TEST_F(AtomicJsonFile, a_leftover_temporary_file_is_overwritten_and_moved_onto_the_target)
{
    fs::create_directories(data_dir);
    // Far longer than the two bytes written next: without truncation the rest of the old bytes
    // would end up in the target.
    test::write_fixture_file(data_dir, "installed-game-manifest.tmp", std::string(10000, 'x'));
    ASSERT_TRUE(core::write_json_text_atomically(target, "{}"));
    EXPECT_EQ(test::read_whole_file(target), "{}");
    EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(AtomicJsonFile, the_target_is_replaced_by_a_rename_never_removed_first)
{
    fs::create_directories(data_dir);
    test::write_fixture_file(data_dir, "installed-game-manifest.json", "{\"old\": true}");
    platform::FaultInjectingFileSystem files;
    ASSERT_TRUE(core::write_json_text_atomically(target, "{}", files));
    std::vector<FileOperation> operations;
    for (auto const& record : files.journal())
        operations.push_back(record.operation);
    // The whole list is compared, so an added removal of the target would fail the test. The
    // folder is synced last because that is what makes the finished rename last through a power
    // cut.
    EXPECT_EQ(operations,
        (std::vector { FileOperation::status, FileOperation::create_directories, FileOperation::write_file,
            FileOperation::status, FileOperation::rename, FileOperation::sync_folder }));
}

struct WriteFaultCase {
    char const* name;
    FileOperation failing;
    int error_code;
    char const* text;
    char const* target_after;
    bool temporary_holds_new_text;
};

void PrintTo(WriteFaultCase const& c, std::ostream* out) { *out << c.name; }

class AtomicJsonFileFaults : public testing::TestWithParam<WriteFaultCase> { };

TEST_P(AtomicJsonFileFaults, each_failing_step_has_its_text_and_never_loses_the_target)
{
    auto const& c = GetParam();
    test::TemporaryFolder folder;
    auto const target = folder.path() / "game-update-transaction.json";
    auto const temporary = folder.path() / "game-update-transaction.tmp";
    test::write_fixture_file(folder.path(), "game-update-transaction.json", "old");
    platform::FaultInjectingFileSystem files;
    files.fail_nth(1, c.error_code, c.failing);

    EXPECT_EQ(core::write_json_text_atomically(target, "new", files).error(), c.text);
    EXPECT_EQ(test::read_whole_file(target), c.target_after)
        << "the recovery record must survive a failed write";
    // False covers both a missing temporary file and one with other content; the row for the
    // failed rename expects true, since by then the new text has been written in full.
    EXPECT_EQ(fs::exists(temporary) && test::read_whole_file(temporary) == "new", c.temporary_holds_new_text);
}

INSTANTIATE_TEST_SUITE_P(Table, AtomicJsonFileFaults,
    testing::Values(WriteFaultCase { "folder_cannot_be_made", FileOperation::create_directories, EACCES,
                        "Не удалось создать папку состояния: Permission denied (os error 13)", "old", false },
        WriteFaultCase { "disk_full", FileOperation::write_file, ENOSPC,
            "Не удалось записать временный JSON: No space left on device (os error 28)", "old", false },
        WriteFaultCase { "rename_fails", FileOperation::rename, EXDEV,
            "Не удалось завершить запись JSON: Invalid cross-device link (os error 18)", "old", true },
        // The rename is done; only its flush to the disk is in doubt.
        WriteFaultCase { "folder_flush_fails", FileOperation::sync_folder, EIO,
            "Не удалось завершить запись JSON: Input/output error (os error 5)", "new", false }),
    [](auto const& test_case) { return std::string(test_case.param.name); });

TEST_F(AtomicJsonFile, a_folder_or_a_read_only_file_in_the_targets_place_fails_to_be_replaced)
{
    // Makes a folder at the target's own path. The temporary file is written before the target is
    // found unfit, and stays behind.
    fs::create_directories(target);
    EXPECT_EQ(core::write_json_text_atomically(target, "{}").error(),
        "Не удалось заменить JSON: Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(test::read_whole_file(temporary), "{}");

    fs::remove(target);
    test::write_fixture_file(data_dir, "installed-game-manifest.json", "old");
    // On Linux a rename asks for write permission on the folder, not on the file it replaces, so
    // the refusal must come from looking at the target's own mode.
    fs::permissions(target, fs::perms::owner_read);
    EXPECT_EQ(core::write_json_text_atomically(target, "{\"new\":1}").error(),
        "Не удалось заменить JSON: Permission denied (os error 13)");
    EXPECT_EQ(test::read_whole_file(target), "old");
    EXPECT_EQ(test::read_whole_file(temporary), "{\"new\":1}");
}

TEST(AtomicJsonFilePaths, a_target_without_a_parent_folder_is_refused)
{
    EXPECT_EQ(core::write_json_text_atomically("", "{}").error(), "Некорректный путь JSON-файла: ");
    // The parent_path() of the root is the root itself, so testing for an empty parent would not
    // catch this one.
    EXPECT_EQ(core::write_json_text_atomically("/", "{}").error(), "Некорректный путь JSON-файла: /");
}

TEST_F(AtomicJsonFile, writers_of_one_target_never_mix_their_texts)
{
    // Every writer shares the temporary file; unserialised, two of them would
    // interleave their bytes in it.
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 8; ++writer)
        writers.emplace_back([&, writer] {
            // Length and letter both depend on the writer: writer 3 pads with 23000 times 'd'.
            // Mixed texts then break the parse or the comparison below.
            std::string const text = "{\"writer\": " + std::to_string(writer) + ", \"pad\": \""
                + std::string(
                    static_cast<std::size_t>(20000 + writer * 1000), static_cast<char>('a' + writer))
                + "\"}";
            for (int round = 0; round < 20; ++round)
                EXPECT_TRUE(core::write_json_text_atomically(target, text));
        });
    for (auto& writer : writers)
        writer.join();
    auto const record = nlohmann::json::parse(test::read_whole_file(target));
    // Whichever writer came last wins, so the expected padding is rebuilt from the number in the
    // file.
    int const writer = record.at("writer").get<int>();
    EXPECT_EQ(record.at("pad").get<std::string>(),
        std::string(static_cast<std::size_t>(20000 + writer * 1000), static_cast<char>('a' + writer)));
    EXPECT_FALSE(fs::exists(temporary));
}
