#pragma once

#include "base/result.h"

#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace tervak::patch_format {

enum class IoErrorKind {
    // The operating system's own error, passed on unchanged.
    Os,
    InvalidInput,
    UnexpectedEof,
};

// An input/output failure: a system error or one of the library's own, with
// the text the caller shows.
struct IoError {
    IoErrorKind kind = IoErrorKind::Os;
    // For an Os error, "<system message> (os error N)"; otherwise the message alone.
    std::string message;
    // The system's error for an Os error; empty otherwise.
    std::error_code code;

    bool operator==(IoError const&) const = default;
};

IoError os_io_error(std::error_code code);
IoError own_io_error(IoErrorKind kind, std::string message);

// A path from a patch document that must not be joined to a folder.
struct UnsafePath {
    std::string path;
    bool operator==(UnsafePath const&) const = default;
};

struct InvalidFormat {
    std::string message;
    bool operator==(InvalidFormat const&) const = default;
};

// The library's error; its text comes only from `display_patch_format_error`.
using PatchFormatError = std::variant<UnsafePath, InvalidFormat, IoError>;

template<class T>
using PatchFormatResult = std::expected<T, PatchFormatError>;

inline std::unexpected<PatchFormatError> invalid_format(std::string message)
{
    return std::unexpected<PatchFormatError>(InvalidFormat { std::move(message) });
}

// Writes "unsafe relative path: <path>", "invalid patch format: <message>" or
// the I/O error's own text. Fails only when the stream does.
Result<void> display_patch_format_error(PatchFormatError const& error, std::ostream& out);

// The error's text, as `display_patch_format_error` writes it.
std::string patch_format_error_text(PatchFormatError error);

} // namespace tervak::patch_format
