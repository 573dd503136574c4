/*
 * Turns one relative executable name into a short list of shifted names and returns the first that
 * exists as a regular file. A name passes through normalising, the plain-path check, the candidate
 * list and the disk lookup, in that order. The key for first starts is computed from strings
 * alone, without touching the disk.
 */
#include "game/game_executable.h"

#include "base/ascii_case.h"
#include "core/text_trim.h"
#include "game/manifest_file_path.h"

namespace tervak::game {

namespace {

constexpr std::string_view deep_prefix = "Tervak/Tervak/";
constexpr std::string_view shallow_prefix = "Tervak/";

bool is_existing_regular_file(std::filesystem::path const& path, platform::FileSystem& files)
{
    auto const status = files.status(path, platform::LinkHandling::follow);
    return status && status->type == platform::FileType::regular;
}

} // namespace

std::vector<std::string> game_executable_candidates(std::string const& name)
{
    std::vector<std::string> candidates { name };
    if (name.starts_with(deep_prefix)) {
        // "Tervak/Tervak/Binaries/a.exe" also gives "Tervak/Binaries/a.exe".
        candidates.push_back(name.substr(shallow_prefix.size()));
    } else if (name.starts_with(shallow_prefix)) {
        candidates.push_back(name.substr(shallow_prefix.size()));
    } else {
        // The deeper place is tried before the shallower: "a.exe" gives "a.exe",
        // "Tervak/Tervak/a.exe", then "Tervak/a.exe".
        candidates.push_back(std::string(deep_prefix) + name);
        candidates.push_back(std::string(shallow_prefix) + name);
    }
    return candidates;
}

std::optional<FoundExecutable> first_existing_candidate(std::vector<std::string> const& candidates,
    std::filesystem::path const& folder, platform::FileSystem& files)
{
    for (auto const& candidate : candidates) {
        auto full_path = folder / candidate;
        // The result carries the candidate that matched, which may differ from the name asked for.
        if (is_existing_regular_file(full_path, files))
            return FoundExecutable { std::move(full_path), candidate };
    }
    return std::nullopt;
}

std::optional<FoundExecutable> resolve_game_path(
    std::filesystem::path const& folder, std::string_view name, platform::FileSystem& files)
{
    auto const normalised = normalise_manifest_path(name);
    // The name may come from a downloaded manifest, and the file it finds is
    // started with the player's token: it must stay below the folder.
    if (!is_plain_manifest_path(normalised))
        return std::nullopt;
    return first_existing_candidate(game_executable_candidates(normalised), folder, files);
}

std::optional<FoundExecutable> find_game_executable(
    std::filesystem::path const& folder, platform::FileSystem& files)
{
    // Every shift of the shipping name is tried first, so a shallow shipping executable wins over
    // a deeper second one.
    if (auto found = resolve_game_path(folder, shipping_executable_path(), files))
        return found;
    return resolve_game_path(folder, second_known_executable_path(), files);
}

std::optional<std::string> first_run_folder_key(
    std::optional<std::string> const& current_path, std::optional<std::string> const& install_dir)
{
    auto const& chosen = current_path ? current_path : install_dir;
    if (!chosen)
        return std::nullopt;
    auto const trimmed = core::trim_whitespace(*chosen);
    if (trimmed.empty())
        return std::nullopt;
    // Only ASCII letters fold: " C:\Games " becomes "c:\games", while names differing in the case
    // of Cyrillic letters keep separate keys.
    return base::to_ascii_lower(trimmed);
}

} // namespace tervak::game
