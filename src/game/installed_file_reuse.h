#pragma once

namespace tervak::game {

// Whether files of the installed game may be taken over for the target
// version (linked into staging instead of downloaded). The install refuses it
// when, in debug-QA mode, the installed game came from another source.
enum class InstalledFileReuse { forbidden, allowed };

} // namespace tervak::game
