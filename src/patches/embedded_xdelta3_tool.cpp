#include "patches/xdelta3_tool.h"

#include "core/embedded_file.h"
#include "embedded/xdelta3.h"
#include "platform/tool_folder.h"

// The bytes of the build machine's xdelta3 go into the launcher's read-only
// data as they are, with the SHA-256 taken when they were embedded.
TERVAK_EMBED_FILE(tervak_embedded_xdelta3, TERVAK_EMBEDDED_XDELTA3_PATH);

namespace tervak::patches {

ToolProgram embedded_xdelta3_tool()
{
    return ToolProgram {
        .bytes = TERVAK_EMBEDDED_BYTES(tervak_embedded_xdelta3),
        .sha256 = TERVAK_EMBEDDED_XDELTA3_SHA256,
        .folder = platform::tool_folder,
    };
}

} // namespace tervak::patches
