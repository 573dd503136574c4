#pragma once

#include "base/result.h"

#include <filesystem>
#include <string_view>

namespace tervak::platform {

// Appends `bytes` to the file, creating it when absent (its owner's only,
// 0600: the appended logs are the launcher's own), with one write to a
// file opened for appending: entries of writers in several threads or
// processes follow one another whole instead of interleaving. A link at the
// name is not followed and a FIFO is not waited on: what is not a regular
// file of one name is refused at once. Fails with "<message> (os error N)".
Result<void> append_to_file(std::filesystem::path const& path, std::string_view bytes);

} // namespace tervak::platform
