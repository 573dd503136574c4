#pragma once

#include "base/result.h"
#include "platform/file_system.h"
#include "json/text_write.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tervak::core {

// Replaces a JSON file of the data folder as a whole: the text goes to the
// target's name with the extension "tmp", is flushed and renamed over the
// target, and the folder is flushed, so that a crash at any moment leaves the
// old file or the new one, never none. Writers are serialised, since every
// write of one target shares its temporary file. Fails with
// "Некорректный путь JSON-файла: <target>" (no parent folder),
// "Не удалось создать папку состояния: <error>",
// "Не удалось записать временный JSON: <error>",
// json_replace_error (a folder or a read-only file in the target's place; the
// target is unchanged) or json_finish_error (the rename or the flush).
// A failed write leaves its temporary file behind; the next one overwrites it.
Result<void> write_json_text_atomically(std::filesystem::path const& target, std::string_view pretty_text,
    platform::FileSystem& files = platform::system_file_system());

// As above with the record in the files' pretty layout (two spaces of
// indentation, no final line break), written to the temporary file as it is
// made, so that a record of any size costs only a small buffer. A record that
// cannot be written fails, after the folder is made and before anything is
// written, with "Не удалось сериализовать JSON: <writer's text>".
template<class Record>
Result<void> write_json_atomically(std::filesystem::path const& target, Record const& record,
    platform::FileSystem& files = platform::system_file_system());

// "Не удалось заменить JSON: " + the file-system error.
std::string json_replace_error(std::string_view file_error);

// "Не удалось завершить запись JSON: " + the file-system error.
std::string json_finish_error(std::string_view file_error);

namespace detail {

// `check` fails with the whole failure text before anything is written;
// `write` then hands the text to its output.
Result<void> write_streamed_atomically(std::filesystem::path const& target,
    std::function<Result<void>()> const& check, std::function<Result<void>(json::TextOutput&)> const& write,
    platform::FileSystem& files);

} // namespace detail

template<class Record>
Result<void> write_json_atomically(
    std::filesystem::path const& target, Record const& record, platform::FileSystem& files)
{
    return detail::write_streamed_atomically(
        target,
        [&]() -> Result<void> {
            TRY_WITH_PREFIX("Не удалось сериализовать JSON: ", json::check_writable(record));
            return {};
        },
        [&](json::TextOutput& out) { return json::write_text(record, json::Layout::pretty, out); }, files);
}

} // namespace tervak::core
