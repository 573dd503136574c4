/*
 * Tests the registry's store by writing through the Registry interface and checking both what it
 * reads back and the JSON document it keeps under the configuration folder. Covered are value
 * types, name matching without regard to letter case, deletion, error texts and parallel writers.
 * Each test gets a fresh temporary home, so it starts without a document. Several checks compare
 * the raw file, because a refused write must leave it untouched.
 */
#include "platform/registry.h"
#include "support/file_mode.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

using namespace tervak;
using platform::RegistryData;
using platform::RegistryValue;
namespace fs = std::filesystem;

namespace {

class RegistryStoreTest : public ::testing::Test {
protected:
    fs::path document() const { return home.config_home() / "tervak/registry/HKEY_CURRENT_USER.json"; }
    nlohmann::json stored() const { return nlohmann::json::parse(test::read_whole_file(document())); }
    // Folds two layers into one: a failed read is recorded as a test failure and then looks like
    // an absent key. A bare nullopt therefore means absence only while the test has no such
    // failure.
    std::optional<platform::RegistryKeyContents> contents(std::string_view key)
    {
        auto read = registry.read_key(key);
        EXPECT_TRUE(read) << read.error();
        return read ? *read : std::nullopt;
    }

    test::TemporaryLauncherHome home;
    platform::Registry& registry = platform::current_user_registry();
};

constexpr std::string_view key = "Software\\Tervak\\Test";

} // namespace

TEST_F(RegistryStoreTest, values_keep_their_types_and_names_compare_without_letter_case)
{
    ASSERT_TRUE(registry.write_value(key, "Text", std::string("Орвилия")));
    ASSERT_TRUE(registry.write_value(key, "Number", std::uint32_t { 1 }));
    // The empty name stands for the key's default value and is stored like any other.
    ASSERT_TRUE(registry.write_value(key, "", std::string("default")));
    EXPECT_EQ(*registry.read_value("SOFTWARE\\tervak\\TEST", "TEXT"), RegistryData(std::string("Орвилия")));
    EXPECT_EQ(*registry.read_value(key, "number"), RegistryData(std::uint32_t { 1 }));
    EXPECT_EQ(*registry.read_value(key, "absent"), std::nullopt);
    EXPECT_EQ(*registry.read_value("Software\\Absent", "Text"), std::nullopt);
    // Writing to a deep key creates its parents as keys without values, each listed before its
    // child. Values keep the order in which they were written.
    EXPECT_EQ(stored(), nlohmann::json::parse(R"({"keys":[
        {"path":"Software","values":[]},
        {"path":"Software\\Tervak","values":[]},
        {"path":"Software\\Tervak\\Test","values":[
            {"name":"Text","type":"REG_SZ","data":"Орвилия"},
            {"name":"Number","type":"REG_DWORD","data":1},
            {"name":"","type":"REG_SZ","data":"default"}]}]})"));
    // Only the owner may read or write the document.
    EXPECT_EQ(test::mode_of(document()), 0600u);

    // A replaced value keeps its place and the spelling of its name, and takes the new type.
    ASSERT_TRUE(registry.write_value("software\\TERVAK\\test", "TEXT", std::uint32_t { 7 }));
    auto const after = contents(key);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->values,
        (std::vector<RegistryValue> { { "Text", std::uint32_t { 7 } }, { "Number", std::uint32_t { 1 } },
            { "", std::string("default") } }));
    // Subkeys are direct children, given by their last path part only.
    EXPECT_EQ(contents("Software\\Tervak")->subkeys, std::vector<std::string> { "Test" });
}

TEST_F(RegistryStoreTest, deleting_a_value_or_a_key_tree_says_whether_there_was_one)
{
    ASSERT_TRUE(registry.write_value(key, "A", std::string("a")));
    ASSERT_TRUE(registry.write_value(std::string(key) + "\\Sub\\Deeper", "B", std::string("b")));
    ASSERT_TRUE(registry.write_value("Software\\Tervak\\Testing", "C", std::string("c")));
    // The value was written as `A`, so deletion ignores letter case as well. The boolean tells
    // whether something was removed; finding nothing is still a success.
    EXPECT_EQ(registry.delete_value(key, "a"), true);
    EXPECT_EQ(registry.delete_value(key, "a"), false);
    // A key outlives its last value.
    EXPECT_EQ(contents(key)->values, std::vector<RegistryValue> {});

    EXPECT_EQ(registry.delete_key("software\\tervak\\test"), true);
    EXPECT_EQ(registry.delete_key(key), false);
    EXPECT_EQ(contents(std::string(key) + "\\Sub"), std::nullopt);
    // A sibling whose name merely begins alike stays.
    EXPECT_EQ(*registry.read_value("Software\\Tervak\\Testing", "C"), RegistryData(std::string("c")));
    EXPECT_EQ(contents("Software\\Tervak")->subkeys, std::vector<std::string> { "Testing" });
}

TEST_F(RegistryStoreTest, refusals_carry_the_message_and_the_code)
{
    ASSERT_TRUE(registry.write_value(key, "A", std::string("a")));
    auto const before = test::read_whole_file(document());
    struct Case {
        Result<void> outcome;
        std::string text;
    };
    // All three calls run while this table is being built, so the one file comparison after the
    // loop covers them all. The first path has an empty part between two backslashes, the last an
    // empty first part, and the byte 0xFF never occurs in valid UTF-8.
    Case const cases[] = {
        { registry.write_value("Software\\\\Double", "A", std::string("a")),
            "The specified path is invalid. (0x000000A1)" },
        { registry.write_value(key, "A", std::string("\xff")), "The parameter is incorrect. (0x00000057)" },
        { registry.create_key("\\Leading"), "The specified path is invalid. (0x000000A1)" },
    };
    for (auto const& [outcome, text] : cases) {
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), text);
    }
    EXPECT_EQ(test::read_whole_file(document()), before);

    // A store that is not what the registry wrote is never overwritten.
    test::write_fixture_file(document().parent_path(), document().filename().string(), "{\"keys\": 5}");
    auto const corrupt = registry.write_value(key, "A", std::string("b"));
    ASSERT_FALSE(corrupt);
    EXPECT_EQ(corrupt.error(), "The configuration registry database is corrupt. (0x000003F1)");
    EXPECT_EQ(test::read_whole_file(document()), "{\"keys\": 5}");

    // A store folder that cannot be written reports the system's error.
    fs::remove(document());
    fs::permissions(document().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    auto const denied = registry.write_value(key, "A", std::string("b"));
    // Permissions come back before anything is asserted, since a failing ASSERT would leave the
    // test with a folder that cannot be cleaned up.
    fs::permissions(document().parent_path(), fs::perms::owner_all);
    // Root may write despite the permission bits, so the outcome is checked for other users only.
    if (::geteuid() != 0) {
        ASSERT_FALSE(denied);
        // The code here is the system's errno, 13 for EACCES.
        EXPECT_EQ(denied.error(), "Permission denied (0x0000000D)");
    }
}

TEST_F(RegistryStoreTest, writers_in_parallel_lose_no_value)
{
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 4; ++writer) {
        // `writer` is captured by value, because the loop changes it while the threads run.
        writers.emplace_back([this, writer] {
            for (std::uint32_t index = 0; index < 20; ++index)
                EXPECT_TRUE(registry.write_value(
                    key, "v" + std::to_string(writer) + "-" + std::to_string(index), index));
        });
    }
    for (auto& thread : writers)
        thread.join();
    // Four writers with 20 distinct names each, `v0-0` to `v3-19`, make 80. A write based on a
    // stale copy of the document would drop another thread's value and lower the count.
    EXPECT_EQ(contents(key)->values.size(), 80u);
}
