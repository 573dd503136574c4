#pragma once

#include "base/result.h"
#include "self_management/program_image.h"

#include <filesystem>
#include <string_view>

namespace tervak::self_management {

inline constexpr std::string_view updater_file_name = "TervakUpdater.exe";

// The updater program built into the launcher, with the digest taken when it
// was embedded.
ProgramImage embedded_updater_image();

// Makes sure `folder` (created 0700 with its parents, as every data folder)
// holds `image` as "TervakUpdater.exe" and answers that path. A file there
// with the right digest stays untouched; otherwise the image goes to
// "TervakUpdater.<pid>.part", is checked, given mode 0755 and renamed into
// place, so the updater is never seen half written. Fails with "Unable to
// create updater directory: <cause>", "Unable to extract embedded updater:
// <cause>", the digest check's text, or "Unable to activate embedded
// updater: <cause>"; the temporary file is deleted after a failure.
Result<std::filesystem::path> extract_embedded_updater(
    std::filesystem::path const& folder, ProgramImage const& image = embedded_updater_image());

} // namespace tervak::self_management
