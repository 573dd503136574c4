#pragma once

#include "base/result.h"

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// The place where the launcher writes the helper programs it carries (the
// patch tool) before it runs them. A program is trusted there only because
// nobody else can change it between the launcher's digest check and its start.
namespace tervak::platform {

// The per-user temporary folder the helper programs go to, made (with its
// parents) when missing. On Linux: "tervak-launcher" inside the private
// temporary folder, 0700, owned by this user and not a link, never the shared
// /tmp. Fails with private_temporary_dir's text or the system's
// "<message> (os error N)".
Result<std::filesystem::path> tool_folder();

// Writes `bytes` as the program at `path` (a new file in place of whatever
// file, link or FIFO stood there, never written through; runnable by its
// owner only). Fails with the system's
// "<message> (os error N)": a folder in its place is "Is a directory (os
// error 21)".
Result<void> write_tool_program(std::filesystem::path const& path, std::span<std::byte const> bytes);

// Arguments the launcher puts before the VCDIFF decoder's own: Debian's
// xdelta3 can start external (de)compressors found on PATH when a source
// file or a delta's header asks for one, which a downloaded delta must not
// be able to do.
std::vector<std::string> vcdiff_decoder_safety_arguments();

// Variables the VCDIFF decoder must not inherit: Debian's xdelta3 reads more
// options from XDELTA, which could undo the safety arguments.
std::vector<std::string> vcdiff_decoder_dropped_environment();

} // namespace tervak::platform
