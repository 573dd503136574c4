#pragma once

#include <cstddef>
#include <span>

// Places the bytes of a file into the read-only data of the object that uses
// it, between the hidden symbols <symbol>_begin and <symbol>_end; the file's
// path comes from the header that tervak_embed_file generates. Used once per
// file, at namespace scope.
#define TERVAK_EMBED_FILE(symbol, path)                                                                      \
    __asm__(".section .rodata\n"                                                                             \
            ".balign 16\n"                                                                                   \
            ".globl " #symbol "_begin\n"                                                                     \
            ".hidden " #symbol "_begin\n" #symbol "_begin:\n"                                                \
            ".incbin \"" path "\"\n"                                                                         \
            ".globl " #symbol "_end\n"                                                                       \
            ".hidden " #symbol "_end\n" #symbol "_end:\n"                                                    \
            ".previous\n");                                                                                  \
    extern "C" __attribute__((visibility("hidden"))) std::byte const symbol##_begin[];                       \
    extern "C" __attribute__((visibility("hidden"))) std::byte const symbol##_end[]

// The bytes placed by TERVAK_EMBED_FILE(symbol, ...).
#define TERVAK_EMBEDDED_BYTES(symbol) std::span<std::byte const>(symbol##_begin, symbol##_end)
