/*
 * Replaces files by way of a temporary: the new bytes are written and synced there, the target is
 * checked, the temporary is renamed over it and the folder is synced. The three replacing
 * functions differ in where the bytes come from and share every step after that. The failure's
 * ReplaceStep tells how far the work got. The temporary has to lie on the target's file system,
 * since a rename cannot cross to another.
 */
#include "platform/file_operations.h"

#include "platform/executable_bit.h"
#include "platform/os_error.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <span>

namespace tervak::platform {

namespace {

// Windows refuses to replace a folder or a read-only file; so do we, before the
// rename, so that the target stays as it was.
std::optional<int> target_refusal(FileSystem& files, std::filesystem::path const& target)
{
    // Links are followed, so a link to a folder is refused like the folder itself.
    auto const status = files.status(target, LinkHandling::follow);
    // A target whose metadata cannot be read is left to the rename to judge.
    if (!status)
        return std::nullopt;
    if (status->type == FileType::directory)
        return EISDIR;
    // An absent target is a successful status of type not_found, and it passes, so a first write
    // works like a replacement.
    if (status->type != FileType::not_found && status->read_only)
        return EACCES;
    return std::nullopt;
}

// The steps after the temporary file holds the new bytes.
std::expected<void, ReplaceFailure> move_over_target(
    FileSystem& files, std::filesystem::path const& target, std::filesystem::path const& temporary)
{
    if (auto refusal = target_refusal(files, target))
        return std::unexpected(ReplaceFailure { ReplaceStep::replace_target, os_error_text(*refusal) });
    if (auto renamed = files.rename(temporary, target); !renamed)
        return std::unexpected(ReplaceFailure { ReplaceStep::finish, renamed.error() });
    // A bare name such as "a.txt" has an empty parent path, which means the current folder.
    auto folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    // A failure here comes after the rename: the target already holds the new content, although
    // the step reported is finish, as for a failed rename.
    if (auto synced = files.sync_folder(folder); !synced)
        return std::unexpected(ReplaceFailure { ReplaceStep::finish, synced.error() });
    return {};
}

} // namespace

Result<void> FileSystem::write_file_in_pieces(
    std::filesystem::path const& path, FileContent const& content, Durability durability)
{
    // Gathers every piece in memory before writing, so content that fails midway leaves the file
    // at path untouched.
    std::string bytes;
    TRY(content([&](std::string_view piece) -> Result<void> {
        bytes.append(piece);
        return {};
    }));
    return write_file(path, bytes, durability);
}

std::expected<void, ReplaceFailure> replace_file_atomically(FileSystem& files,
    std::filesystem::path const& target, std::filesystem::path const& temporary, std::string_view bytes)
{
    if (auto written = files.write_file(temporary, bytes, Durability::synced); !written)
        return std::unexpected(ReplaceFailure { ReplaceStep::write_temporary, written.error() });
    return move_over_target(files, target, temporary);
}

std::expected<void, ReplaceFailure> replace_file_atomically(FileSystem& files,
    std::filesystem::path const& target, std::filesystem::path const& temporary,
    FileSystem::FileContent const& content)
{
    if (auto written = files.write_file_in_pieces(temporary, content, Durability::synced); !written)
        return std::unexpected(ReplaceFailure { ReplaceStep::write_temporary, written.error() });
    return move_over_target(files, target, temporary);
}

namespace {

Result<void> write_copy(
    FileSystem& files, std::filesystem::path const& source, std::filesystem::path const& temporary)
{
    auto input = TRY(files.open_for_reading(source));
    auto output = TRY(files.open_for_writing(temporary, WriteStart::truncate));
    std::array<std::byte, 64 * 1024> buffer {};
    for (;;) {
        // A read may fill only part of the buffer, so just the bytes it got are written. With full
        // reads, 100000 bytes go out as 65536 and then 34464.
        auto const got = TRY(input.read(buffer));
        if (got == 0)
            break;
        TRY(output.write_all(std::span(buffer).first(got)));
    }
    // Synced before the caller renames it, so that the target's name does not come to stand for
    // bytes that have not reached the disk.
    TRY(output.sync());
    TRY(output.close());
    return make_program_file(temporary);
}

} // namespace

std::expected<void, ReplaceFailure> replace_with_program_copy(FileSystem& files,
    std::filesystem::path const& source, std::filesystem::path const& target,
    std::filesystem::path const& temporary)
{
    auto copied = write_copy(files, source, temporary);
    auto replaced = copied ? move_over_target(files, target, temporary)
                           : std::unexpected(ReplaceFailure { ReplaceStep::write_temporary, copied.error() });
    // A program-sized leftover would take the room a full disk lacks; once
    // renamed, the name is gone and removing it fails harmlessly.
    if (!replaced)
        (void)files.remove_file(temporary);
    return replaced;
}

Result<void> link_or_copy(
    FileSystem& files, std::filesystem::path const& existing, std::filesystem::path const& destination)
{
    // The link's error is dropped; if the copy fails too, the copy's error is the one reported.
    if (files.hard_link(existing, destination))
        return {};
    return files.copy_file(existing, destination);
}

} // namespace tervak::platform
