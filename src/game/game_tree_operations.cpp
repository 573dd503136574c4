/*
 * Provides lookups that fold a failure into an ordinary answer, so a caller can run them over many
 * entries or volumes without handling errors. The version name is cleaned byte by byte, with one
 * flag carried between bytes, while drive_free_space takes the best volume so far and hands back
 * the new best.
 */
#include "game/game_tree_operations.h"

namespace tervak::game {

namespace {

bool is_kept(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool is_continuation_byte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

} // namespace

std::string sanitize_version_name(std::string_view version)
{
    std::string name;
    name.reserve(version.size());
    // Lets a multi-byte character yield one "-": "1.0é" ends in the bytes C3 A9 and gives "1.0-".
    // A continuation byte straight after ASCII has no lead byte and gets its own "-".
    bool inside_character = false;
    for (char const c : version) {
        auto const byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            name.push_back(is_kept(c) ? c : '-');
            inside_character = false;
        } else if (!(inside_character && is_continuation_byte(byte))) {
            // The lead byte of a multi-byte character stands for the whole of it.
            name.push_back('-');
            inside_character = true;
        }
    }
    return name;
}

} // namespace tervak::game

namespace tervak::game {

bool has_staging_subfolder(Result<std::filesystem::path> const& entry, platform::FileSystem& files)
{
    if (!entry)
        return false;
    auto const status = files.status(*entry / "staging", platform::LinkHandling::follow);
    return status && status->type == platform::FileType::directory;
}

BestDrive drive_free_space(
    BestDrive best, std::filesystem::path const& root, platform::FreeSpaceQuery const& free_space)
{
    auto const available = free_space.available_bytes(root);
    // Starting from an empty BestDrive, even a volume with 0 free bytes is taken, because 0 < 0 is
    // false.
    if (!available || *available < best.free_bytes)
        return best;
    return BestDrive { *available, root };
}

} // namespace tervak::game
