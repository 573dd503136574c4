#include "self_management/embedded_updater.h"
#include "self_management/post_update_confirmation.h"
#include "self_management/updater/quoted_literal.h"
#include "self_management/updater/update_paths.h"
#include "self_management/updater/updater_arguments.h"

#include "core/data_folder_ownership.h"
#include "core/sha256_hex.h"
#include "support/file_mode.h"
#include "support/fixture_files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tervak::self_management {
namespace {

namespace fs = std::filesystem;

TEST(UpdaterArguments, each_flag_takes_the_argument_after_its_first_exact_occurrence)
{
    std::vector<std::string> const full { "x", "--confirmation", "m", "--workdir", "w", "--backup", "b",
        "--target", "t", "--source", "s", "--source", "later" };
    auto const values = read_updater_arguments(full);
    ASSERT_TRUE(values) << values.error();
    EXPECT_EQ(values->source, "s");
    EXPECT_EQ(values->target, "t");
    EXPECT_EQ(values->backup, "b");
    EXPECT_EQ(values->workdir, "w");
    EXPECT_EQ(values->confirmation, "m");

    struct Case {
        std::vector<std::string> arguments;
        char const* failure;
    };
    Case const cases[] = {
        { {}, "Missing required argument --source" },
        { { "--source=s", "--target", "t" }, "Missing required argument --source" },
        { { "--source", "s", "--target", "t", "--confirmation", "m" },
            "Missing required argument --workdir" },
        { { "--source" }, "Missing value for --source" },
        { { "--source", "   " }, "Missing value for --source" },
        { { "--source", "" }, "Missing value for --source" },
        { { "--source", "--target", "--target", "t", "--workdir", "w", "--backup", "b", "--confirmation" },
            "Missing value for --confirmation" },
    };
    for (auto const& entry : cases) {
        auto const read = read_updater_arguments(entry.arguments);
        ASSERT_FALSE(read) << entry.failure;
        EXPECT_EQ(read.error(), entry.failure);
    }
    // A value is taken as it stands, even one that looks like a flag.
    std::vector<std::string> const flag_value { "--source", "--target" };
    EXPECT_EQ(required_arg(flag_value, "--source").value(), "--target");
}

TEST(UpdatePaths, extensions_are_replaced_in_the_last_component_only)
{
    struct Case {
        char const* path;
        char const* extension;
        char const* expected;
    };
    Case const cases[] = {
        { "/a/Tervak.exe", "exe.previous", "/a/Tervak.exe.previous" },
        { "/a/Tervak", "exe.failed-update", "/a/Tervak.exe.failed-update" },
        { "/a.b/Tervak", "exe.previous", "/a.b/Tervak.exe.previous" },
        { "C:\\a.b\\Tervak", "exe.previous", "C:\\a.b\\Tervak.exe.previous" },
        { "/a/.profile", "part", "/a/.profile.part" },
        { "/d/update-confirmed-4242.marker", "part", "/d/update-confirmed-4242.part" },
    };
    for (auto const& entry : cases)
        EXPECT_EQ(replace_extension(entry.path, entry.extension).string(), entry.expected) << entry.path;
}

TEST(UpdatePaths, same_path_compares_components_without_the_file_system)
{
    struct Case {
        char const* a;
        char const* b;
        bool same;
    };
    Case const cases[] = {
        { "/a/b/Tervak.exe", "/a//b/./Tervak.exe", true },
        { "C:\\Games\\Tervak.exe", "c:/Games/Tervak.exe", true },
        { "/a/b/", "/a/b", true },
        { "/a/Games/x", "/a/games/x", false },
        { "/a/b", "a/b", false },
        { "/a/b/../b", "/a/b", false },
    };
    for (auto const& entry : cases)
        EXPECT_EQ(is_same_path_lexically(entry.a, entry.b), entry.same) << entry.a << " vs " << entry.b;
}

TEST(UpdatePaths, a_confirmation_marker_names_the_process_that_started_the_update)
{
    struct Case {
        char const* name;
        std::optional<int> process_id;
    };
    Case const cases[] = {
        { "update-confirmed-4242.marker", 4242 },
        { "update-confirmed-1.marker", 1 },
        { "update-confirmed-.marker", std::nullopt },
        { "update-confirmed-0.marker", std::nullopt },
        { "update-confirmed--5.marker", std::nullopt },
        { "update-confirmed-42x.marker", std::nullopt },
        { "update-confirmed-42.part", std::nullopt },
        { "update-confirmed-99999999999999.marker", std::nullopt },
        { "m.marker", std::nullopt },
    };
    for (auto const& entry : cases)
        EXPECT_EQ(marker_process_id(entry.name), entry.process_id) << entry.name;
}

TEST(UpdatePaths, update_files_have_fixed_names_and_a_marker_name_reads_back_its_process_id)
{
    EXPECT_EQ(backup_path("C:\\a\\Tervak.exe").string(), "C:\\a\\Tervak.exe.previous");
    EXPECT_EQ(failed_update_path("/a/Tervak.exe").string(), "/a/Tervak.exe.failed-update");
    for (int const process_id : { 1, 4242, std::numeric_limits<int>::max() }) {
        auto const name = confirmation_marker_name(process_id);
        EXPECT_EQ(name, "update-confirmed-" + std::to_string(process_id) + ".marker");
        EXPECT_EQ(marker_process_id(name), process_id) << name;
    }
}

TEST(QuotedLiteral, escapes_what_does_not_print_and_keeps_the_rest)
{
    struct Case {
        std::string text;
        char const* quoted;
    };
    Case const cases[] = {
        { "C:\\a \"b\"", R"("C:\\a \"b\"")" },
        { std::string("t\tr\rn\nz\0.", 9), R"("t\tr\rn\nz\0.")" },
        { "Ошибка 'x'", "\"Ошибка 'x'\"" },
        { "\x1b[0m\u200b\u2028", R"("\u{1b}[0m\u{200b}\u{2028}")" },
        { "\xff", R"("\u{fffd}")" },
    };
    for (auto const& entry : cases)
        EXPECT_EQ(quoted_literal(entry.text), entry.quoted);
}

class PostUpdateConfirmation : public ::testing::Test {
protected:
    fs::path executable() const { return m_root.path() / "app" / "Tervak.exe"; }
    fs::path data_dir() const { return m_root.path() / "app" / "launcher"; }
    void SetUp() override { fs::create_directories(data_dir()); }

    test::TemporaryFolder m_root { "tervak-confirm" };
};

TEST_F(PostUpdateConfirmation, writes_the_marker_only_for_the_exact_flags_and_the_own_data_folder)
{
    auto const marker = (data_dir() / "update-confirmed-7.marker").string();
    auto const sub = (data_dir() / "sub" / "update-confirmed-7.marker").string();
    fs::create_directories(data_dir() / "sub");
    auto const other_case = (m_root.path() / "app" / "Launcher" / "update-confirmed-7.marker").string();
    auto const beside_exe = (m_root.path() / "app" / "update-confirmed-7.marker").string();
    using Args = std::vector<std::string>;
    Args const refused[] = {
        { "Tervak.exe" },
        { "Tervak.exe", "--post-update" },
        { "Tervak.exe", "--post-update", "--confirmation" },
        { "Tervak.exe", "--post-update", "x", "--confirmation", marker },
        { "Tervak.exe", "--post-update", "x", "--post-update", "--confirmation", marker },
        { "Tervak.exe", "--post-update", "--confirmation", sub },
        { "Tervak.exe", "--post-update", "--confirmation", beside_exe },
        { "Tervak.exe", "--post-update", "--confirmation", other_case },
        { "Tervak.exe", "--post-update", "--confirmation", "launcher/update-confirmed-7.marker" },
    };
    for (auto const& arguments : refused) {
        confirm_post_update_start(arguments, executable());
        for (auto const& entry : fs::recursive_directory_iterator(m_root.path()))
            EXPECT_FALSE(entry.is_regular_file()) << entry.path() << " after " << arguments.back();
    }

    test::write_fixture_file(data_dir(), "update-confirmed-7.marker", "stale");
    Args const accepted { "Tervak.exe", "--autostart", "--post-update", "--confirmation",
        (m_root.path() / "app" / "." / "launcher//update-confirmed-7.marker").string() };
    confirm_post_update_start(accepted, executable());
    EXPECT_EQ(test::read_whole_file(marker), "confirmed");
    EXPECT_FALSE(fs::exists(data_dir() / "update-confirmed-7.part"));
}

TEST_F(PostUpdateConfirmation, a_missing_data_folder_confirms_nothing)
{
    fs::remove_all(data_dir());
    std::vector<std::string> const arguments { "Tervak.exe", "--post-update", "--confirmation",
        (data_dir() / "m.marker").string() };
    confirm_post_update_start(arguments, executable());
    EXPECT_FALSE(fs::exists(data_dir()));
}

class UpdaterExtraction : public ::testing::Test {
protected:
    ProgramImage image() const
    {
        return { std::as_bytes(std::span(m_bytes.data(), m_bytes.size())), core::sha256_hex(m_bytes) };
    }
    fs::path folder() const { return m_root.path() / "a" / "launcher"; }

    std::string m_bytes = test::patterned_bytes(100'000, 7);
    test::TemporaryFolder m_root { "tervak-extract" };
};

TEST_F(
    UpdaterExtraction, writes_the_image_runnable_into_a_new_private_folder_and_keeps_a_right_copy_untouched)
{
    auto const written = extract_embedded_updater(folder(), image());
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, folder() / "TervakUpdater.exe");
    EXPECT_EQ(test::read_whole_file(*written), m_bytes);
    EXPECT_EQ(test::mode_of(*written), 0755u);
    EXPECT_EQ(test::mode_of(folder()), 0700u) << "a data folder is its owner's only";
    EXPECT_TRUE(fs::is_regular_file(folder() / core::data_folder_mark_name))
        << "and marked as the launcher's";

    auto const stamp = fs::last_write_time(*written) - std::chrono::hours(1);
    fs::last_write_time(*written, stamp);
    test::write_fixture_file(folder(), "TervakUpdater.1.part", "another launcher's");
    ASSERT_TRUE(extract_embedded_updater(folder(), image()));
    EXPECT_EQ(fs::last_write_time(*written), stamp);
    EXPECT_EQ(test::read_whole_file(folder() / "TervakUpdater.1.part"), "another launcher's");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), {}), 3)
        << "the updater, the mark and the other's";
}

TEST_F(UpdaterExtraction, replaces_another_image_and_fails_on_a_folder_in_its_place)
{
    fs::create_directories(folder());
    test::write_fixture_file(folder(), "TervakUpdater.exe", "old updater");
    ASSERT_TRUE(extract_embedded_updater(folder(), image()));
    EXPECT_EQ(test::read_whole_file(folder() / "TervakUpdater.exe"), m_bytes);

    fs::remove(folder() / "TervakUpdater.exe");
    fs::create_directories(folder() / "TervakUpdater.exe" / "inside");
    auto const blocked = extract_embedded_updater(folder(), image());
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().starts_with("Unable to activate embedded updater: ")) << blocked.error();
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), {}), 1) << "the temporary file is deleted";

    auto wrong = image();
    wrong.sha256 = std::string(64, '0');
    auto const mismatch = extract_embedded_updater(m_root.path() / "b", wrong);
    ASSERT_FALSE(mismatch);
    EXPECT_TRUE(mismatch.error().starts_with("Checksum архива не совпадает: ожидалось 000"))
        << mismatch.error();
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root.path() / "b"), {}), 1);
    EXPECT_TRUE(fs::exists(m_root.path() / "b" / core::data_folder_mark_name)) << "the mark alone stays";
}

} // namespace
} // namespace tervak::self_management
