#include "self_management/embedded_updater.h"

#include "core/embedded_file.h"
#include "embedded/tervak_updater.h"

// The updater program as this build made it, with the SHA-256 of its bytes.
TERVAK_EMBED_FILE(tervak_embedded_updater, TERVAK_EMBEDDED_TERVAK_UPDATER_PATH);

namespace tervak::self_management {

UpdaterImage embedded_updater_image()
{
    return UpdaterImage {
        .bytes = TERVAK_EMBEDDED_BYTES(tervak_embedded_updater),
        .sha256 = TERVAK_EMBEDDED_TERVAK_UPDATER_SHA256,
    };
}

} // namespace tervak::self_management
