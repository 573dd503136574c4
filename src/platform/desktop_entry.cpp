#include "platform/desktop_entry.h"

#include "base/one_line_text.h"
#include "base/utf8_validation.h"

namespace tervak::platform {

namespace {

constexpr std::string_view line_break_refusal
    = "a desktop entry cannot start a command that holds a line break";
constexpr std::string_view encoding_refusal = "a desktop entry cannot start a command that is not UTF-8 text";

// A command the desktop would read differently from what was meant: a line
// break ends the key, and a file of the format is UTF-8 throughout.
Result<void> check_command_text(std::string_view text)
{
    return base::check_one_line_text(text, line_break_refusal, encoding_refusal);
}

// The string escape of the key file format; a leading blank would be dropped
// by readers unless escaped.
std::string escaped_value(std::string_view text)
{
    std::string escaped;
    for (std::size_t index = 0; index < text.size(); ++index) {
        char const c = text[index];
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else if (c == '\t')
            escaped += "\\t";
        else if (c == ' ' && index == 0)
            escaped += "\\s";
        else
            escaped += c;
    }
    return escaped;
}

// The characters that the Desktop Entry rules reserve: an argument holding
// one of them, or none at all, has to be quoted.
bool needs_quoting(std::string_view argument)
{
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    return argument.empty() || argument.find_first_of(reserved) != std::string_view::npos;
}

// A percent sign is doubled in every argument, so that none reads as a field code.
std::string bare_exec_argument(std::string_view argument)
{
    std::string bare;
    for (char const c : argument) {
        if (c == '%')
            bare += '%';
        bare += c;
    }
    return bare;
}

// Only an argument that must be quoted is: xdg-open 1.1.3 (Debian 12) splits
// the value at blanks and starts the first word as it stands, so a program in
// quotes is one it cannot find, while GLib and the rules read both forms.
std::string exec_argument(std::string_view argument)
{
    if (!needs_quoting(argument))
        return bare_exec_argument(argument);
    std::string quoted = "\"";
    for (char const c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return escaped_value(quoted);
}

void append_key(std::string& text, std::string_view key, std::string_view value)
{
    text.append(key).append("=").append(value).append("\n");
}

// Names and values shown to the player: UTF-8 by the format's rule.
std::string shown_text(std::string_view text) { return escaped_value(base::to_utf8_lossy(text)); }

} // namespace

Result<std::string> desktop_exec_value(std::vector<ExecArgument> const& arguments)
{
    std::string value;
    for (auto const& argument : arguments) {
        if (!value.empty())
            value += ' ';
        if (std::holds_alternative<UrlFieldCode>(argument)) {
            value += "%u";
            continue;
        }
        auto const& text = std::get<std::string>(argument);
        TRY(check_command_text(text));
        value += exec_argument(text);
    }
    return value;
}

Result<std::string> desktop_entry_text(DesktopEntry const& entry)
{
    std::string text = "[Desktop Entry]\n";
    append_key(text, "Type", "Application");
    append_key(text, "Version", "1.4");
    append_key(text, "Name", shown_text(entry.name));
    auto const exec = TRY(desktop_exec_value(entry.exec));
    append_key(text, "Exec", exec);
    if (entry.working_folder) {
        TRY(check_command_text(entry.working_folder->native()));
        append_key(text, "Path", escaped_value(entry.working_folder->native()));
    }
    append_key(text, "Terminal", "false");
    if (entry.hidden_from_menus)
        append_key(text, "NoDisplay", "true");
    if (!entry.mime_types.empty()) {
        std::string list;
        for (auto const& type : entry.mime_types)
            list += type + ";";
        append_key(text, "MimeType", list);
    }
    if (!entry.actions.empty()) {
        std::string list;
        for (auto const& action : entry.actions)
            list += action.id + ";";
        append_key(text, "Actions", list);
    }
    for (auto const& [key, value] : entry.extra_keys)
        append_key(text, key, shown_text(value));
    for (auto const& action : entry.actions) {
        text += "\n[Desktop Action " + action.id + "]\n";
        append_key(text, "Name", shown_text(action.name));
        auto const action_exec = TRY(desktop_exec_value(action.exec));
        append_key(text, "Exec", action_exec);
    }
    return text;
}

} // namespace tervak::platform
