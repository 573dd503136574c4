#pragma once

#include "base/result.h"
#include "platform/linux/unique_fd.h"

#include <filesystem>

namespace tervak::platform::linux_backend {

// Makes `folder` (and its missing parents, 0700) and checks that it is a real
// folder, not a link, owned by the effective user; tightens it to 0700. Fails
// with the system's "<message> (os error N)".
Result<void> ensure_private_folder(std::filesystem::path const& folder);

// As ensure_private_folder, and answers the folder open as the descriptor the
// checks were made on, so that what is done inside it later happens in the
// folder that was checked, whatever is put at its path meanwhile.
Result<UniqueFd> open_private_folder(std::filesystem::path const& folder);

} // namespace tervak::platform::linux_backend
