/*
 * Checks how command arguments are read from a JSON object: the right type is returned as a value,
 * and a wrong or missing one becomes an error naming the argument and the command. The optional
 * readers treat null and an absent key alike, as a success without a value. Error texts are
 * compared whole, so their wording is part of what is kept.
 */
#include "commands/command_arguments.h"

#include <gtest/gtest.h>

using tervak::commands::CommandArguments;
using Json = nlohmann::ordered_json;

namespace {

TEST(CommandArguments, optional_count_accepts_whole_numbers_and_null_only)
{
    struct Case {
        char const* arguments;
        std::optional<std::uint64_t> value;
        // Null when the call should succeed; then value is compared, and an empty value means that
        // no count was given.
        char const* failure;
    };
    // 18446744073709551615 is the largest value accepted. 2.0 is refused although it is whole,
    // because JSON parsing makes it a floating-point number, and "5" isn't converted from text.
    Case const cases[] = {
        { R"({})", std::nullopt, nullptr },
        { R"({"downloadSpeedLimitKbps":null})", std::nullopt, nullptr },
        { R"({"downloadSpeedLimitKbps":0})", 0u, nullptr },
        { R"({"downloadSpeedLimitKbps":18446744073709551615})", 18446744073709551615u, nullptr },
        { R"({"downloadSpeedLimitKbps":-1})", std::nullopt,
            "invalid args `downloadSpeedLimitKbps` for command `set_download_speed_limit`: invalid value: "
            "integer `-1`, expected u64" },
        { R"({"downloadSpeedLimitKbps":1.5})", std::nullopt,
            "invalid args `downloadSpeedLimitKbps` for command `set_download_speed_limit`: invalid type: "
            "floating point `1.5`, expected u64" },
        { R"({"downloadSpeedLimitKbps":2.0})", std::nullopt,
            "invalid args `downloadSpeedLimitKbps` for command `set_download_speed_limit`: invalid type: "
            "floating point `2.0`, expected u64" },
        { R"({"downloadSpeedLimitKbps":"5"})", std::nullopt,
            "invalid args `downloadSpeedLimitKbps` for command `set_download_speed_limit`: invalid type: "
            "string \"5\", expected u64" },
    };
    for (auto const& c : cases) {
        auto const arguments = Json::parse(c.arguments);
        auto const result = CommandArguments("set_download_speed_limit", arguments)
                                .optional_count("downloadSpeedLimitKbps");
        if (c.failure) {
            ASSERT_FALSE(result) << c.arguments;
            EXPECT_EQ(result.error(), c.failure);
        } else {
            // The error is streamed only if the result failed, so reading it here is valid.
            ASSERT_TRUE(result) << c.arguments << ": " << result.error();
            EXPECT_EQ(*result, c.value) << c.arguments;
        }
    }
}

TEST(CommandArguments, required_arguments_name_key_and_command)
{
    // Keys are matched with their case: "InstallDir" doesn't supply installDir, which is therefore
    // reported as missing.
    auto const arguments = Json::parse(R"({"createShortcut":"yes","InstallDir":"/x"})");
    CommandArguments const decoded("complete_initial_setup", arguments);
    EXPECT_EQ(decoded.text("installDir").error(),
        "invalid args `installDir` for command `complete_initial_setup`: command complete_initial_setup "
        "missing required key installDir");
    // A text is not turned into a boolean.
    EXPECT_EQ(decoded.boolean("createShortcut").error(),
        "invalid args `createShortcut` for command `complete_initial_setup`: invalid type: string \"yes\", "
        "expected a boolean");
}

TEST(CommandArguments, optional_text_takes_null_and_absence_as_none)
{
    auto const arguments = Json::parse(R"({"variant":null,"token":"t"})");
    CommandArguments const decoded("launch_game", arguments);
    // The first dereference takes the value out of the successful result; what remains is an
    // optional that may itself be empty.
    EXPECT_EQ(*decoded.optional_text("variant"), std::nullopt);
    EXPECT_EQ(*decoded.optional_text("missing"), std::nullopt);
    EXPECT_EQ(*decoded.optional_text("token"), std::optional<std::string>("t"));
    // A value of the wrong type is an error, not an absent one.
    EXPECT_FALSE(CommandArguments("launch_game", Json::parse(R"({"variant":5})")).optional_text("variant"));
}

} // namespace
