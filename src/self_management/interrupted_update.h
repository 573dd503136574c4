#pragma once

#include "self_management/successor_start.h"

#include <filesystem>
#include <span>
#include <string>

namespace tervak::self_management {

// A backup "Tervak.exe.previous" beside the launcher while no updater runs
// from the data folder is an update that was cut off (the machine went down,
// the updater was killed). At start it is settled: when the new launcher's
// first start was confirmed (a confirmation marker is in the data folder),
// or when the launcher at the target is still the backed-up one, the backup
// goes; otherwise the previous launcher is put back (the new one kept as the
// failed-update copy), started in its folder, and the answer is true: the
// caller then ends without building a window. Markers left behind go too.
// Nothing happens on a start by the updater itself ("--post-update"). Each
// action, and each failure, is one line on standard error; a failure never
// stops the start, and what was not settled is tried again at the next one.
bool settle_interrupted_update(SuccessorStart const& start = {});

// The same for a given executable and command line (the program path first).
bool settle_interrupted_update(std::filesystem::path const& executable,
    std::span<std::string const> arguments, SuccessorStart const& start);

} // namespace tervak::self_management
