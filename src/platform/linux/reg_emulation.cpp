/*
 * Answers Windows reg commands in process, against a Registry object. run_reg_tool checks the
 * operation, the key and the switches in that order, so the first bad part decides the error text,
 * then hands a hive-relative key and a Switches record to add, query or remove. These call the
 * registry and turn its answer into a ProcessOutput through succeeded or refused, so a registry
 * failure reaches the caller as an exit code and text. No state is kept here between calls.
 */
#include "platform/linux/reg_emulation.h"

#include "platform/linux/registry_document.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

namespace tervak::platform::linux_backend {

namespace {

constexpr std::string_view success_line = "The operation completed successfully.\r\n";
constexpr std::string_view not_found = "The system was unable to find the specified registry key or value.";

ProcessOutput succeeded(std::string output)
{
    return ProcessOutput { ExitStatus { 0, std::nullopt }, std::move(output), {} };
}

// The optional output carries a prompt that belongs on standard output, while the error text goes
// to standard error.
ProcessOutput refused(std::string const& message, std::string output = {})
{
    return ProcessOutput { ExitStatus { 1, std::nullopt }, std::move(output), "ERROR: " + message + "\r\n" };
}

ProcessOutput invalid_syntax(std::string_view operation)
{
    return refused("Invalid syntax.\r\nType \"REG " + std::string(operation) + " /?\" for usage.");
}

// Changes only a to z, so the length stays the same and other bytes compare exactly, whatever the
// locale.
std::string upper_ascii(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return upper;
}

// The command line after the operation and the key: switches in either
// spelling ("/v" or "-v", any case), the ones that take a value followed by it.
struct Switches {
    // Unset means no value was named, while an empty string names the key's default value; the two
    // lead to different operations.
    std::optional<std::string> value_name; // /v, or "" for /ve
    bool all_values = false; // /va
    std::optional<std::string> type; // /t
    std::optional<std::string> data; // /d
    bool force = false; // /f
    bool several_names = false;
};

// Gives none for an unknown switch, a missing value, a repeated /v, /t or /d, or value choices
// that conflict. Whether a switch suits the operation is left to add, query and remove.
std::optional<Switches> parse_switches(std::span<std::string const> arguments)
{
    Switches switches;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        auto const& argument = arguments[index];
        if (argument.size() < 2 || (argument[0] != '/' && argument[0] != '-'))
            return std::nullopt;
        auto const name = upper_ascii(argument.substr(1));
        bool const has_value = index + 1 < arguments.size();
        // Consumes the next argument whatever it looks like, so "/d /f" stores "/f" as data and
        // does not set force. A filled slot is refused, which also catches "/ve /v name".
        auto const take = [&](std::optional<std::string>& slot) {
            if (!has_value || slot)
                return false;
            slot = arguments[++index];
            return true;
        };
        bool understood = true;
        if (name == "V")
            understood = take(switches.value_name);
        else if (name == "VE") {
            // Must be noted before the name is overwritten below: "/v name /ve" would otherwise
            // pass as a plain /ve.
            switches.several_names = switches.several_names || switches.value_name.has_value();
            switches.value_name = std::string();
        } else if (name == "VA")
            switches.all_values = true;
        else if (name == "T")
            understood = take(switches.type);
        else if (name == "D")
            understood = take(switches.data);
        else if (name == "F")
            switches.force = true;
        else
            understood = false;
        if (!understood)
            return std::nullopt;
    }
    if (switches.several_names || (switches.all_values && switches.value_name))
        return std::nullopt;
    return switches;
}

// The key below the hive, or none for another hive or a malformed name.
std::optional<std::string> key_below_hive(std::string_view key)
{
    for (std::string_view const hive : { "HKCU", "HKEY_CURRENT_USER" }) {
        if (key.size() < hive.size() || upper_ascii(key.substr(0, hive.size())) != hive)
            continue;
        auto const rest = key.substr(hive.size());
        if (rest.empty())
            return std::string();
        // "HKCUX" starts with the short hive name but has no separator after it, so it ends as no
        // key; "HKCU\Software\" gives "Software".
        if (rest.front() == '\\') {
            auto path = RegistryDocument::normalized_path(rest.substr(1));
            if (path)
                return *path;
        }
    }
    return std::nullopt;
}

std::string shown_key(std::string const& path)
{
    return path.empty() ? "HKEY_CURRENT_USER" : "HKEY_CURRENT_USER\\" + path;
}

// A missing /t means REG_SZ and a missing /d means empty text, which is valid for REG_SZ but not
// for REG_DWORD. None makes add report invalid syntax.
std::optional<RegistryData> data_of(Switches const& switches)
{
    auto const type = upper_ascii(switches.type.value_or("REG_SZ"));
    auto const text = switches.data.value_or("");
    if (type == "REG_SZ")
        return RegistryData(text);
    if (type != "REG_DWORD")
        return std::nullopt;
    // Decimal, or hexadecimal after "0x", as the tool reads a number.
    bool const hexadecimal = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::string_view const digits = hexadecimal ? std::string_view(text).substr(2) : std::string_view(text);
    std::uint32_t number = 0;
    auto const [end, error]
        = std::from_chars(digits.data(), digits.data() + digits.size(), number, hexadecimal ? 16 : 10);
    // The whole text must be consumed and fit 32 bits: "0x10" gives 16, while "12a", "0x" and
    // "4294967296" are refused.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return RegistryData(number);
}

// With no value named this creates the key alone, otherwise it writes one value. The data is
// checked before the registry is read or written, so a bad number changes nothing.
ProcessOutput add(std::string const& key, Switches const& switches, Registry& registry)
{
    if (switches.all_values)
        return invalid_syntax("ADD");
    if (!switches.value_name) {
        auto created = registry.create_key(key);
        return created ? succeeded(std::string(success_line)) : refused(created.error());
    }
    auto const data = data_of(switches);
    if (!data)
        return invalid_syntax("ADD");
    // Only an existing value raises the question, so a new value is written without /f; a failed
    // read also stops the write.
    if (!switches.force) {
        auto const existing = registry.read_value(key, *switches.value_name);
        if (!existing)
            return refused(existing.error());
        if (*existing) {
            auto const shown = switches.value_name->empty() ? std::string("(Default)") : *switches.value_name;
            return refused(
                "The operation was cancelled.", "Value " + shown + " exists, overwrite(Yes/No)? \r\n");
        }
    }
    auto written = registry.write_value(key, *switches.value_name, *data);
    return written ? succeeded(std::string(success_line)) : refused(written.error());
}

std::string value_line(RegistryValue const& value)
{
    std::string data;
    if (auto const* text = std::get_if<std::string>(&value.data))
        data = *text;
    else {
        // Hexadecimal without leading zeros, so 255 is shown as 0xff; 32 bits need at most 8 of
        // the 16 characters.
        std::array<char, 16> digits {};
        auto const end = std::to_chars(
            digits.data(), digits.data() + digits.size(), std::get<std::uint32_t>(value.data), 16)
                             .ptr;
        data = "0x" + std::string(digits.data(), end);
    }
    std::string const name = value.name.empty() ? "(Default)" : value.name;
    return "    " + name + "    " + std::string(registry_type_name(value.data)) + "    " + data + "\r\n";
}

// Prints the key and then either the one named value or all values followed by the subkeys. A
// switch that only makes sense for a change is a syntax error.
ProcessOutput query(std::string const& key, Switches const& switches, Registry& registry)
{
    if (switches.all_values || switches.type || switches.data || switches.force)
        return invalid_syntax("QUERY");
    auto const contents = registry.read_key(key);
    if (!contents)
        return refused(contents.error());
    if (!*contents)
        return refused(std::string(not_found));
    std::string output = "\r\n" + shown_key(key) + "\r\n";
    if (switches.value_name) {
        auto const found = std::ranges::find_if((*contents)->values, [&](RegistryValue const& value) {
            return equal_ignoring_ascii_case(value.name, *switches.value_name);
        });
        if (found == (*contents)->values.end())
            return refused(std::string(not_found));
        return succeeded(output + value_line(*found) + "\r\n");
    }
    for (auto const& value : (*contents)->values)
        output += value_line(value);
    output += "\r\n";
    // At the root the subkey stands alone; joining it to the empty key would put a second
    // backslash after the hive name.
    for (auto const& subkey : (*contents)->subkeys)
        output += shown_key(key.empty() ? subkey : key + "\\" + subkey) + "\r\n";
    return succeeded(std::move(output));
}

// Removes one value, all values of a key, or the key itself. A false result becomes the not-found
// answer, which is kept apart from a registry error.
ProcessOutput remove(std::string const& key, Switches const& switches, Registry& registry)
{
    if (switches.type || switches.data)
        return invalid_syntax("DELETE");
    if (!switches.force) {
        std::string const what = switches.value_name
            ? "value " + (switches.value_name->empty() ? std::string("(Default)") : *switches.value_name)
            : "key " + shown_key(key);
        return refused(
            "The operation was cancelled.", "Permanently delete the registry " + what + " (Yes/No)? \r\n");
    }
    Result<bool> removed = false;
    if (switches.value_name)
        removed = registry.delete_value(key, *switches.value_name);
    else if (switches.all_values) {
        auto const contents = registry.read_key(key);
        if (!contents)
            return refused(contents.error());
        // A key that exists but holds no values still counts as success; only a missing key is
        // reported as not found.
        removed = contents->has_value();
        // Walks its own copy of the list. The first failed deletion ends the command, and nothing
        // here restores the values deleted before it.
        for (auto const& value :
            contents->has_value() ? (*contents)->values : std::vector<RegistryValue> {}) {
            if (auto gone = registry.delete_value(key, value.name); !gone)
                return refused(gone.error());
        }
    } else
        removed = registry.delete_key(key);
    if (!removed)
        return refused(removed.error());
    return *removed ? succeeded(std::string(success_line)) : refused(std::string(not_found));
}

} // namespace

bool is_reg_tool(std::filesystem::path const& program)
{
    auto const name = upper_ascii(program.native());
    // A path such as /usr/bin/reg is not taken, because it names a particular program.
    return !program.has_parent_path() && (name == "REG" || name == "REG.EXE");
}

ProcessOutput run_reg_tool(std::span<std::string const> arguments, Registry& registry)
{
    if (arguments.empty())
        return refused("Invalid syntax.\r\nType \"REG /?\" for usage.");
    auto const operation = upper_ascii(arguments[0]);
    if (operation != "ADD" && operation != "QUERY" && operation != "DELETE")
        return refused("Invalid argument/option - '" + arguments[0] + "'.\r\nType \"REG /?\" for usage.");
    if (arguments.size() < 2)
        return invalid_syntax(operation);
    // An empty key is valid here and means the hive itself, so only none is an error.
    auto const key = key_below_hive(arguments[1]);
    if (!key)
        return refused("Invalid key name.\r\nType \"REG " + operation + " /?\" for usage.");
    auto const switches = parse_switches(arguments.subspan(2));
    if (!switches)
        return invalid_syntax(operation);
    if (operation == "ADD")
        return add(*key, *switches, registry);
    if (operation == "QUERY")
        return query(*key, *switches, registry);
    return remove(*key, *switches, registry);
}

} // namespace tervak::platform::linux_backend
