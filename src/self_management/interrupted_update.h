#pragma once

#include "self_management/successor_start.h"

#include <filesystem>
#include <span>
#include <string>

namespace tervak::self_management {

// An update that the updater recorded in the data folder (see
// update_record.h) while no updater runs from there was cut off (the machine
// went down, the updater was killed). At start it is settled, and only then:
// the backup counts only when it is the file the record names and a launcher
// program, so anything else bearing its name is left alone. When the new
// launcher's first start was confirmed (the recorded marker is there), or
// the launcher at the target is still the backed-up one, the backup goes;
// when the target holds the recorded new launcher, unconfirmed, the previous
// launcher is put back (the new one kept as the failed-update copy), started
// in its folder, and the answer is true: the caller then ends without
// building a window. While "--uninstall" is given the previous launcher is
// put back but not started, and the answer is false: this launcher goes on
// and offers the uninstallation, which no hand-over may take away. A
// previous launcher that cannot start gives the target back to the new one
// (it stays as the backup) and the channel comes back through `start`. The
// marker and the record go once the update is settled. Nothing happens on a
// start by the updater itself ("--post-update"). Each action, and each
// failure, is one line on standard error; a failure never stops the start,
// and what was not settled is tried again at the next one.
bool settle_interrupted_update(SuccessorStart const& start = {});

// The same for a given executable and command line (the program path first).
bool settle_interrupted_update(std::filesystem::path const& executable,
    std::span<std::string const> arguments, SuccessorStart const& start);

} // namespace tervak::self_management
