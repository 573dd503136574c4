#pragma once

#include "base/result.h"

#include <filesystem>
#include <string_view>

namespace tervak::game {

// Where the download of a file in progress lives: beside the target, named
// "<target's file name>.partial.<the first 16 bytes of the digest>" (the whole
// digest when it is shorter or byte 16 falls inside a character). It depends
// only on the target and the digest, so a later attempt finds the same file.
// The digest is taken as it is: a caller that writes there checks first that
// it is 64 hexadecimal digits, so no manifest can steer the name.
// Fails with "Некорректное имя файла: <target>" when the target has no final
// name or that name is not UTF-8.
Result<std::filesystem::path> partial_download_path(
    std::filesystem::path const& target, std::string_view sha256);

} // namespace tervak::game
