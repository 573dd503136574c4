/*
 * Checks the text that platform::desktop_exec_value and platform::desktop_entry_text make for
 * desktop entries. A small parser turns an Exec value back into arguments, so the tests can
 * compare what a reader sees with what went in, and a table pins the exact text as well. Line
 * breaks, zero bytes and text that is not UTF-8 must be refused. The last two tests hand a
 * finished entry to outside tools: the validator, and gio, which starts a script that records its
 * arguments.
 */
#include "platform/desktop_entry.h"
#include "support/desktop_tools.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace tervak;
namespace fs = std::filesystem;

namespace {

// Reads an Exec value back the way the Desktop Entry rules describe it,
// written from those rules alone: first the key file's string escapes, then
// the arguments (blanks apart, double quotes around, \" \` \$ \\ inside
// quotes; a bare one holds no reserved character), and %% for a literal
// percent sign; a bare %u is the URL.
std::optional<std::vector<std::string>> read_exec_back(std::string_view value)
{
    // The string escapes are undone over the whole value before any quote is looked at. A literal
    // backslash inside quotes is therefore four backslashes in the file: this pass leaves two, and
    // the quoted branch below leaves one.
    std::string unescaped;
    for (std::size_t index = 0; index < value.size(); ++index) {
        if (value[index] != '\\' || index + 1 == value.size()) {
            unescaped += value[index];
            continue;
        }
        char const next = value[++index];
        // A character without a meaning of its own stands for itself, which is how a doubled
        // backslash becomes a single one.
        unescaped += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    }
    std::vector<std::string> arguments;
    std::size_t index = 0;
    while (index < unescaped.size()) {
        if (unescaped[index] == ' ') {
            ++index;
            continue;
        }
        std::string argument;
        if (unescaped[index] == '"') {
            for (++index; index < unescaped.size() && unescaped[index] != '"'; ++index) {
                if (unescaped[index] == '\\') {
                    char const next = unescaped.at(index + 1);
                    if (next != '"' && next != '`' && next != '$' && next != '\\')
                        return std::nullopt;
                    // Steps onto the escaped character, so the append below takes it as text and
                    // the loop does not see an escaped quote as the closing one.
                    ++index;
                } else if (unescaped[index] == '%') {
                    if (unescaped.at(index + 1) != '%')
                        return std::nullopt; // field codes are never quoted
                    ++index;
                }
                argument += unescaped[index];
            }
            // The loop ran out of text without meeting a closing quote.
            if (index == unescaped.size())
                return std::nullopt;
            ++index;
        } else {
            std::string bare;
            for (; index < unescaped.size() && unescaped[index] != ' '; ++index)
                bare += unescaped[index];
            // Compared before percent signs are undone, so only an unescaped %u counts as the URL.
            // A literal one arrives as %%u, fails this comparison and is read below as the text
            // %u.
            if (bare == "%u") {
                argument = "<url>";
            } else {
                if (bare.find_first_of("\t\n\"'\\><~|&;$*?#()`") != std::string::npos)
                    return std::nullopt; // a reserved character is quoted
                for (std::size_t at = 0; at < bare.size(); ++at) {
                    // The increment moves to the second sign of a pair, so one is appended for
                    // two: 100%% gives 100%. A lone sign at the end, or one before another
                    // character, makes the value unreadable.
                    if (bare[at] == '%' && (at + 1 == bare.size() || bare[++at] != '%'))
                        return std::nullopt; // the one field code is %u
                    argument += bare[at];
                }
            }
        }
        arguments.push_back(argument);
    }
    return arguments;
}

// Makes every text a plain argument. A "%u" passed through here must come back as those two
// characters; the URL placeholder is asked for with UrlFieldCode instead.
std::vector<platform::ExecArgument> literal(std::vector<std::string> const& texts)
{
    return { texts.begin(), texts.end() };
}

} // namespace

TEST(DesktopExecValue, every_reserved_character_stays_inside_its_own_argument)
{
    std::vector<std::vector<std::string>> const cases {
        { "/opt/Tervak Games/Tervak.exe", "--autostart" },
        { "/home/a\"b/Tervak.exe" },
        { "/home/a`id`/Tervak.exe" },
        { "/home/$HOME/Tervak.exe", "$(rm -rf ~)" },
        { "/home/a\\b\\\\/Tervak.exe", "\\" },
        { "/home/100%/Tervak.exe", "%u", "%%", "%" },
        { "/home/ all \"$`\\% at once /Tervak.exe", "" },
        { "/home/Орвилия/Tervak.exe", "a;b=c#d" },
    };
    for (auto const& arguments : cases) {
        auto const value = platform::desktop_exec_value(literal(arguments));
        ASSERT_TRUE(value) << value.error();
        // An unreadable value comes back as nullopt, which equals no list of arguments, so bad
        // quoting fails here just as a changed argument does.
        EXPECT_EQ(read_exec_back(*value), arguments) << *value;
    }
    auto const with_url
        = platform::desktop_exec_value({ std::string("/opt/T T/Tervak.exe"), platform::UrlFieldCode {} });
    ASSERT_TRUE(with_url);
    // The blank puts the path in quotes, while the field code stays outside them, since a quoted
    // one would not be replaced by the URL.
    EXPECT_EQ(*with_url, "\"/opt/T T/Tervak.exe\" %u");
    EXPECT_EQ(read_exec_back(*with_url), (std::vector<std::string> { "/opt/T T/Tervak.exe", "<url>" }));
}

// Only what must be quoted is: a program in quotes is one that xdg-open 1.1.3
// cannot start.
TEST(DesktopExecValue, an_argument_without_reserved_characters_stays_bare)
{
    struct Case {
        std::vector<platform::ExecArgument> arguments;
        std::string value;
    };
    // A percent sign is doubled but needs no quotes, and neither do letters beyond ASCII. An empty
    // argument needs them, or it would vanish between blanks. In the last case the tab forces
    // quotes and is also written as a backslash and a t, the escape of the key file.
    std::vector<Case> const cases {
        { { std::string("/home/player/Games/Tervak/Tervak.exe"), platform::UrlFieldCode {} },
            "/home/player/Games/Tervak/Tervak.exe %u" },
        { { std::string("/home/Орвилия/Tervak.exe"), std::string("--uninstall") },
            "/home/Орвилия/Tervak.exe --uninstall" },
        { { std::string("/home/100%/Tervak.exe"), std::string("a=b,c+d@e:f") },
            "/home/100%%/Tervak.exe a=b,c+d@e:f" },
        { { std::string("/bin/true"), std::string("") }, "/bin/true \"\"" },
        { { std::string("/opt/a~b/Tervak.exe"), std::string("it's") }, "\"/opt/a~b/Tervak.exe\" \"it's\"" },
        { { std::string("/opt/a\tb/T*?.exe") }, "\"/opt/a\\tb/T*?.exe\"" },
    };
    for (auto const& [arguments, expected] : cases) {
        auto const value = platform::desktop_exec_value(arguments);
        ASSERT_TRUE(value) << value.error();
        EXPECT_EQ(*value, expected);
        ASSERT_TRUE(read_exec_back(*value)) << *value;
    }
}

TEST(DesktopExecValue, a_line_break_or_text_that_is_not_utf8_is_refused)
{
    // The explicit length of 4 keeps the zero byte and the b after it; without it the string would
    // end at "/a". The byte 0xFF occurs nowhere in valid UTF-8.
    for (std::string const& path : { std::string("/a\nExec=/bin/evil"), std::string("/a\rb"),
             std::string("/a\0b", 4), std::string("/a\xff/b") }) {
        auto const refused = platform::desktop_exec_value(literal({ path }));
        ASSERT_FALSE(refused) << *refused;
        EXPECT_TRUE(refused.error().starts_with("a desktop entry cannot start a command that "))
            << refused.error();
        // The command is harmless here, so only the working folder can be what gets the entry
        // refused.
        platform::DesktopEntry entry {
            .name = "x", .exec = literal({ "/bin/true" }), .working_folder = fs::path(path)
        };
        EXPECT_FALSE(platform::desktop_entry_text(entry));
    }
}

TEST(DesktopEntryText, a_full_entry_passes_the_desktop_validator)
{
    test::TemporaryLauncherHome home;
    // The name starts with a blank, which must be written as \s to survive, since blanks after the
    // equals sign are dropped by readers. The bytes D0 9E searched for below are the UTF-8 form of
    // the letter that follows it.
    platform::DesktopEntry entry { .name = " Орвилия\nName=Other",
        .exec = { std::string("/opt/we ird $`\"\\%/Tervak.exe"), platform::UrlFieldCode {} },
        .working_folder = fs::path("/opt/we ird $`\"\\%"),
        .mime_types = { "x-scheme-handler/tervak" },
        .hidden_from_menus = true,
        .extra_keys = { { "X-Tervak-DisplayVersion", "2.8.59" } },
        .actions = { { "uninstall", "Удалить", literal({ "/opt/we ird/Tervak.exe", "--uninstall" }) } } };
    auto const text = platform::desktop_entry_text(entry);
    ASSERT_TRUE(text) << text.error();
    // The name's line break is an escape, not a second key.
    EXPECT_NE(text->find("Name=\\s\xD0\x9E"), std::string::npos) << *text;
    EXPECT_EQ(text->find("\nName=Other"), std::string::npos) << *text;
    auto const file = test::write_fixture_file(home.root(), "entry.desktop", *text);
    EXPECT_EQ(test::desktop_file_complaints(home, file), "") << *text;
}

// GLib, which starts desktop entries on GNOME and others, reads the quoting
// the same way. (It looks the program up before it undoes "%%", so a program
// path with a percent sign is the one case only the rules above cover.)
TEST(DesktopEntryText, the_desktop_starts_the_program_with_the_arguments_as_written)
{
    test::TemporaryLauncherHome home;
    auto const folder = home.root() / "we ird $`\"\\ folder";
    auto const record = home.root() / "arguments";
    // The script ends each argument with a zero byte, so blanks and quotes inside one cannot blur
    // where it stops. It writes under a temporary name and renames afterwards, so once the record
    // exists it is complete.
    auto const program = test::write_fixture_file(folder, "program",
        "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record.string() + ".tmp' && mv '" + record.string()
            + ".tmp' '" + record.string() + "'\n");
    fs::permissions(program, fs::perms::owner_all);
    platform::DesktopEntry entry { .name = "Орвилия",
        .exec = { program.string(), std::string("100% \"$HOME\" `id` \\"), platform::UrlFieldCode {} } };
    auto const text = platform::desktop_entry_text(entry);
    ASSERT_TRUE(text) << text.error();
    auto const file = test::write_fixture_file(home.data_home(), "applications/probe.desktop", *text);

    auto const launched
        = test::run_desktop_tool(home, "gio", { "launch", file.string(), "tervak://oauth/x?a=1&b=$c" });
    ASSERT_TRUE(launched.status.success()) << launched.standard_error;
    // The launched program runs on its own and may still be at work when gio has returned.
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(record); }));
    // The length is given because the text holds zero bytes: 19 characters and a zero for the
    // first argument, 25 and a zero for the URL, 46 in all.
    EXPECT_EQ(test::read_whole_file(record),
        std::string("100% \"$HOME\" `id` \\\0tervak://oauth/x?a=1&b=$c\0", 46));
}
