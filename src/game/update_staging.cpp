/*
 * Derives the staging path of an update from the manifest alone, so the same target leads back to
 * the same folder. The fingerprint and the cleaned version make the folder name,
 * prepare_update_staging places it below the game folder, and update_area_of_staging walks the
 * same two levels back up. These work on names without touching the disk; only
 * stage_unchanged_file changes files.
 */
#include "game/update_staging.h"

#include "core/sha256_hex.h"
#include "game/path_removal.h"
#include "platform/file_operations.h"

#include <cstdint>

namespace tervak::game {

namespace {

void append_little_endian(std::string& bytes, std::uint64_t value)
{
    // Shifting fixes the byte order whatever the machine's own is: 258 gives 02 01 and six zero
    // bytes.
    for (int byte = 0; byte < 8; ++byte)
        bytes.push_back(static_cast<char>((value >> (8 * byte)) & 0xFF));
}

// A bare root and the empty path have no parent; a single name has the empty
// path as its parent.
bool has_parent(std::filesystem::path const& path) { return path.has_relative_path(); }

bool is_kept_in_folder_name(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool is_continuation_byte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

} // namespace

std::string sanitize_version_name(std::string_view version)
{
    std::string name;
    name.reserve(version.size());
    bool inside_character = false;
    for (char const c : version) {
        // Plain char may be signed, which would make non-ASCII bytes negative and pass the test
        // below.
        auto const byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            name.push_back(is_kept_in_folder_name(c) ? c : '-');
            // Continuation bytes after an ASCII character no longer belong to anything, so the
            // first of them gets a dash of its own.
            inside_character = false;
        } else if (!(inside_character && is_continuation_byte(byte))) {
            // The lead byte of a multi-byte character stands for the whole of it.
            name.push_back('-');
            inside_character = true;
        }
    }
    return name;
}

std::string manifest_fingerprint(GameManifest const& manifest)
{
    std::string bytes = manifest.game_version;
    bytes.push_back('\0');
    bytes += manifest.executable;
    for (auto const& file : manifest.files) {
        // The separators keep neighbouring fields from running together, so text moved from one
        // field to the next changes the digest. The order of the files counts too.
        bytes.push_back('\0');
        bytes += file.path;
        bytes.push_back('\0');
        append_little_endian(bytes, file.size);
        bytes.push_back('\0');
        bytes += file.sha256;
    }
    return core::sha256_hex(bytes);
}

std::string update_folder_name(GameManifest const& manifest)
{
    // Different versions can clean up to the same name, as "1.0 a" and "1.0-a" do; the
    // fingerprint, taken over the raw version, still separates them.
    return sanitize_version_name(manifest.game_version) + "-" + manifest_fingerprint(manifest).substr(0, 16);
}

std::filesystem::path prepare_update_staging(
    std::filesystem::path const& game_dir, GameManifest const& target)
{
    return game_dir / update_area_name / update_folder_name(target) / "staging";
}

Result<std::filesystem::path> update_area_of_staging(std::filesystem::path const& staging_dir)
{
    if (!has_parent(staging_dir))
        return failure("Некорректный каталог незавершённого обновления");
    auto const update_folder = staging_dir.parent_path();
    // A lone "staging" passes the first check, but its parent is the empty path and stops here.
    if (!has_parent(update_folder))
        return failure("Некорректный корневой каталог незавершённого обновления");
    return update_folder.parent_path();
}

Result<void> stage_unchanged_file(std::filesystem::path const& installed_file,
    std::filesystem::path const& staged_file, platform::FileSystem& files)
{
    if (auto const folder = staged_file.parent_path(); !folder.empty())
        TRY_WITH_PREFIX("Не удалось создать staging-каталог: ", files.create_directories(folder));
    // Must precede the link: a hard link cannot take a name in use, and a copy written over an
    // earlier link would write into the installed file sharing its data.
    TRY(remove_path(staged_file, files));
    TRY_WITH_PREFIX("Не удалось подготовить неизменённый файл: ",
        platform::link_or_copy(files, installed_file, staged_file));
    return {};
}

} // namespace tervak::game
