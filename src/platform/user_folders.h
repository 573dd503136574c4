#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>

namespace tervak::platform {

// The per-user folders that stand in for the Windows ones. Each is answered
// from the environment at every call and none is created here; an absent HOME
// gives no folder at all rather than a guess at the real one.

// USERPROFILE: $HOME when it is an absolute path.
std::optional<std::filesystem::path> home_dir();

// LOCALAPPDATA: $XDG_DATA_HOME when absolute, else $HOME/.local/share.
std::optional<std::filesystem::path> user_data_dir();

// $XDG_CACHE_HOME when absolute, else $HOME/.cache.
std::optional<std::filesystem::path> user_cache_dir();

// $XDG_CONFIG_HOME when absolute, else $HOME/.config.
std::optional<std::filesystem::path> user_config_dir();

// The per-user temporary folder: "tervak" under $XDG_RUNTIME_DIR, else under
// user_cache_dir, created 0700 on first use. It must be a real folder (not a
// link) owned by this user; a looser mode is tightened to 0700. A runtime
// folder that is not this user's own and private (0700), or whose "tervak"
// is not this user's real folder, is passed over as an unset one is. Fails
// with "Unable to prepare private folder <path>: <message> (os error N)" of
// the cache folder's.
Result<std::filesystem::path> private_temporary_dir();

} // namespace tervak::platform
