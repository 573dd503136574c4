#pragma once

#include <filesystem>
#include <span>
#include <string>

namespace tervak::self_management {

// The new launcher's half of the handshake with the updater: when the command
// line holds "--post-update" directly followed by "--confirmation" and a
// marker path that lies directly in the data folder beside the executable,
// writes "confirmed" to the marker (through "<marker>.part" and a rename, so
// the updater never sees it half written). Anything else writes nothing.
// Silent: every failure only means the updater will roll back. Once
// confirmed, a launcher that the installed-programs entry names writes the
// entry again, so that it holds this version (a failure there is one line on
// standard error). The start-up calls it once, early, before anything that
// could stop a start.
void confirm_post_update_start();

// The confirmation alone, for a given command line (the program path first)
// and executable; answers whether the marker was written.
bool confirm_post_update_start(
    std::span<std::string const> arguments, std::filesystem::path const& executable);

} // namespace tervak::self_management
