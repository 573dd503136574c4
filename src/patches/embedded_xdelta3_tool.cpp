#include "patches/xdelta3_tool.h"

#include "platform/tool_folder.h"

// The bytes of the build machine's xdelta3 go into the launcher's read-only
// data as they are; CMake names the file and passes its SHA-256.
__asm__(".section .rodata\n"
        ".balign 16\n"
        ".globl tervak_embedded_xdelta3_begin\n"
        ".hidden tervak_embedded_xdelta3_begin\n"
        "tervak_embedded_xdelta3_begin:\n"
        ".incbin \"" TERVAK_XDELTA3_PROGRAM "\"\n"
        ".globl tervak_embedded_xdelta3_end\n"
        ".hidden tervak_embedded_xdelta3_end\n"
        "tervak_embedded_xdelta3_end:\n"
        ".previous\n");

extern "C" __attribute__((visibility("hidden"))) std::byte const tervak_embedded_xdelta3_begin[];
extern "C" __attribute__((visibility("hidden"))) std::byte const tervak_embedded_xdelta3_end[];

namespace tervak::patches {

ToolProgram embedded_xdelta3_tool()
{
    return ToolProgram {
        .bytes = std::span<std::byte const>(tervak_embedded_xdelta3_begin, tervak_embedded_xdelta3_end),
        .sha256 = TERVAK_XDELTA3_SHA256,
        .folder = platform::tool_folder,
    };
}

} // namespace tervak::patches
