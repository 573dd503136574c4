#pragma once

#include "base/result.h"
#include "game/game_executable.h"
#include "json/read.h"
#include "json/write.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One game version as its source publishes it, and the installed copy of it.
namespace tervak::game {

struct GameManifestFile {
    std::string path; // relative to the game folder; resolved only by resolve_manifest_file_path
    std::string url;
    std::uint64_t size = 0;
    std::string sha256;
    // The largest byte range one download request asks for; none: the whole file.
    std::optional<std::uint64_t> chunk_size;

    bool operator==(GameManifestFile const&) const = default;
};

constexpr auto json_record(std::type_identity<GameManifestFile>)
{
    using namespace tervak::json;
    return describe_record<GameManifestFile>("GameManifestFile", field("path", &GameManifestFile::path),
        field("url", &GameManifestFile::url), field("size", &GameManifestFile::size),
        field("sha256", &GameManifestFile::sha256),
        field("chunkSize", &GameManifestFile::chunk_size, Presence::Defaulted));
}

struct GameManifest {
    std::uint32_t schema_version = 2;
    std::string game_version;
    std::vector<GameManifestFile> files;
    std::string executable = std::string(shipping_executable_path());
    std::optional<std::string> required_launcher_version;
    std::optional<std::string> patch_catalog_url;

    bool operator==(GameManifest const&) const = default;
};

// `requiredLauncherVersion` may be absent from an object but is a required
// element of the array form; `patchCatalogUrl` may be left out of both.
constexpr auto json_record(std::type_identity<GameManifest>)
{
    using namespace tervak::json;
    return describe_record<GameManifest>("GameManifest",
        field("schemaVersion", &GameManifest::schema_version, Presence::Defaulted),
        field("gameVersion", &GameManifest::game_version), field("files", &GameManifest::files),
        field("executable", &GameManifest::executable, Presence::Defaulted),
        field("requiredLauncherVersion", &GameManifest::required_launcher_version),
        field("patchCatalogUrl", &GameManifest::patch_catalog_url, Presence::Defaulted));
}

// A fetched manifest (the response body as it came). Fails with the JSON
// reader's text, e.g. "missing field `gameVersion` at line 1 column 2".
Result<GameManifest> parse_game_manifest_bytes(std::string_view bytes);

// The installed manifest's file content, already read as text. Fails as above.
Result<GameManifest> parse_game_manifest_text(std::string_view text);

// The written form: all six keys in order, none as null, every file with all
// five keys. Never fails, since a manifest holds only texts and numbers.
nlohmann::ordered_json game_manifest_to_json(GameManifest const& manifest);

// The written form in the file layout (two-space indent, no final line feed).
std::string game_manifest_file_text(GameManifest const& manifest);

// Whether the installed manifest already is the source's: the same
// `gameVersion` and `executable`, and the same files (path, size, and digest
// without regard to ASCII case) in any order. Addresses, chunk sizes, the
// schema version, the required launcher version and the patch catalogue do not
// count.
bool game_manifests_equal(GameManifest const& first, GameManifest const& second);

// Whether the entry is the manifest's own file: the part of its path after the
// last "/" or "\" is "manifest.json", ASCII case ignored. Such entries are
// dropped from a fetched manifest before anything else uses it.
bool is_manifest_file_entry(GameManifestFile const& entry);

// The answer of the game update check.
struct GameUpdateStatus {
    bool update_available = false;
    // The source manifest's `gameVersion`; none when no manifest was consulted.
    std::optional<std::string> latest_version;

    bool operator==(GameUpdateStatus const&) const = default;
};

constexpr auto json_record(std::type_identity<GameUpdateStatus>)
{
    using namespace tervak::json;
    return describe_record<GameUpdateStatus>("GameUpdateStatus",
        field("updateAvailable", &GameUpdateStatus::update_available),
        field("latestVersion", &GameUpdateStatus::latest_version));
}

// {"updateAvailable":…,"latestVersion":…} in the compact layout of answers.
std::string serialize_game_update_status(GameUpdateStatus const& status);

} // namespace tervak::game
