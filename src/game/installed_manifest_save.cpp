/*
 * Resolves the installed manifest's path first, so a data folder failure returns before the atomic
 * writer is called.
 */
#include "game/installed_manifest_save.h"

#include "core/atomic_json_file.h"
#include "core/data_folder.h"

namespace tervak::game {

Result<void> save_installed_manifest(GameManifest const& manifest, platform::FileSystem& files)
{
    auto const target = TRY(core::installed_manifest_path());
    return core::write_json_atomically(target, manifest, files);
}

} // namespace tervak::game
