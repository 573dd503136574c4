#pragma once

#include "base/result.h"
#include "self_management/successor_start.h"

namespace tervak::self_management {

// At start-up, a launcher newer than the registered installation brings that
// copy up to itself and hands over to it. Nothing happens (false) while an
// uninstallation is requested, without a registered installation, when this
// is the registered launcher, or when the registered version is equal or
// newer (an absent version counts as the oldest), by the entry or by the
// version the installed file itself carries. Otherwise the running
// executable is copied over the registered "Tervak.exe" (as a new file, see
// write_launcher_copy), the entry is written again (with this version), the
// copy is started in its folder without arguments, and the answer is true:
// the caller then ends without building a window. Fails with "Unable to
// determine launcher path: ", "Unable to update the installed launcher: " or
// "Unable to start the updated launcher: " followed by the cause, or the
// registration's text; nothing done before a failure is undone.
Result<bool> hand_over_to_registered_installation(SuccessorStart const& start = {});

} // namespace tervak::self_management
