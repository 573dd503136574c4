#pragma once

#include "base/result.h"
#include "platform/file_system.h"

#include <filesystem>
#include <string>

namespace tervak::core {

// The whole file as UTF-8 text. Fails with the file system's
// "<message> (os error N)", or "stream did not contain valid UTF-8".
Result<std::string> read_text_file(
    std::filesystem::path const& path, platform::FileSystem& files = platform::system_file_system());

} // namespace tervak::core
