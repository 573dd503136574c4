/*
 * Builds input/output errors and turns the library's error variant into text. The stream form and
 * the string form share write_error, so both give the same words.
 */
#include "tervak-patch-format/patch_format_error.h"

#include <sstream>

namespace tervak::patch_format {

namespace {

// Joins several lambdas into one callable, so that std::visit picks one by the type held. An
// alternative of the variant that no lambda accepts stops the build.
template<class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

void write_error(PatchFormatError const& error, std::ostream& out)
{
    std::visit(Overloaded {
                   [&](UnsafePath const& unsafe) { out << "unsafe relative path: " << unsafe.path; },
                   [&](InvalidFormat const& invalid) { out << "invalid patch format: " << invalid.message; },
                   [&](IoError const& io) { out << io.message; },
               },
        error);
}

} // namespace

IoError os_io_error(std::error_code code)
{
    return { IoErrorKind::Os, code.message() + " (os error " + std::to_string(code.value()) + ")", code };
}

// The error code stays empty, as no system call stands behind the failure.
IoError own_io_error(IoErrorKind kind, std::string message) { return { kind, std::move(message), {} }; }

Result<void> display_patch_format_error(PatchFormatError const& error, std::ostream& out)
{
    write_error(error, out);
    if (!out)
        return failure("failed to write a patch format error");
    return {};
}

std::string patch_format_error_text(PatchFormatError error)
{
    std::ostringstream out;
    write_error(error, out);
    return std::move(out).str();
}

} // namespace tervak::patch_format
