#pragma once

#include "core/result.h"
#include "platform/file_system.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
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
Result<void> write_json_atomically(std::filesystem::path const& target, std::string_view pretty_text,
    platform::FileSystem& files = platform::system_file_system());

// As above with the record written in the pretty layout (two spaces of
// indentation, no final line break); a record that cannot be written fails with
// "Не удалось сериализовать JSON: <reason>".
Result<void> write_json_atomically(std::filesystem::path const& target, nlohmann::ordered_json const& record,
    platform::FileSystem& files = platform::system_file_system());

// "Не удалось заменить JSON: " + the file-system error.
std::string json_replace_error(std::string_view file_error);

// "Не удалось завершить запись JSON: " + the file-system error.
std::string json_finish_error(std::string_view file_error);

} // namespace tervak::core
