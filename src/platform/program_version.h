#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tervak::platform {

// The version a launcher program file says it is, read from the file without
// running it: Windows keeps it in the file's version resource; here the
// program's build puts the text in a section of its own (see
// linux/version_mark/). None when the file is not such a program, carries
// no version, or cannot be read; a link at the path is not followed.
std::optional<std::string> read_program_version(std::filesystem::path const& program);

} // namespace tervak::platform
