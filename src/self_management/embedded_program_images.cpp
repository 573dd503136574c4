#include "self_management/embedded_updater.h"
#include "self_management/removal_helper.h"

#include "core/embedded_file.h"
#include "embedded/tervak_uninstaller.h"
#include "embedded/tervak_updater.h"

// The updater and the removal helper as this build made them, with the
// SHA-256 of their bytes.
TERVAK_EMBED_FILE(tervak_embedded_updater, TERVAK_EMBEDDED_TERVAK_UPDATER_PATH);
TERVAK_EMBED_FILE(tervak_embedded_uninstaller, TERVAK_EMBEDDED_TERVAK_UNINSTALLER_PATH);

namespace tervak::self_management {

ProgramImage embedded_updater_image()
{
    return { .bytes = TERVAK_EMBEDDED_BYTES(tervak_embedded_updater),
        .sha256 = TERVAK_EMBEDDED_TERVAK_UPDATER_SHA256 };
}

ProgramImage embedded_removal_helper_image()
{
    return { .bytes = TERVAK_EMBEDDED_BYTES(tervak_embedded_uninstaller),
        .sha256 = TERVAK_EMBEDDED_TERVAK_UNINSTALLER_SHA256 };
}

} // namespace tervak::self_management
