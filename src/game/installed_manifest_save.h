#pragma once

#include "base/result.h"
#include "game/game_manifest.h"
#include "platform/file_system.h"

namespace tervak::game {

// Replaces `installed-game-manifest.json` of the data folder with the manifest
// in its written form, atomically. Only the update transaction calls it (the
// commit and the recovery). Fails with the data folder's text or one of the
// atomic write's texts.
Result<void> save_installed_manifest(
    GameManifest const& manifest, platform::FileSystem& files = platform::system_file_system());

} // namespace tervak::game
