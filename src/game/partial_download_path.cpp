/*
 * Builds the partial file's name from the target's own file name and a digest prefix, as text
 * alone, without touching the disk.
 */
#include "game/partial_download_path.h"

#include "base/utf8_validation.h"

#include <string>

namespace tervak::game {

namespace {

constexpr std::size_t digest_prefix_bytes = 16;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string_view digest_prefix(std::string_view sha256)
{
    // The size test comes first so that index 16 is in range. A continuation byte there means the
    // cut would split a character and leave a name that is not UTF-8.
    if (sha256.size() <= digest_prefix_bytes || is_continuation_byte(sha256[digest_prefix_bytes]))
        return sha256;
    return sha256.substr(0, digest_prefix_bytes);
}

} // namespace

Result<std::filesystem::path> partial_download_path(
    std::filesystem::path const& target, std::string_view sha256)
{
    auto const name = target.filename().string();
    if (name.empty() || name == "." || name == ".." || !base::is_valid_utf8(name))
        return failure("Некорректное имя файла: " + target.string());
    return target.parent_path() / (name + ".partial." + std::string(digest_prefix(sha256)));
}

} // namespace tervak::game
