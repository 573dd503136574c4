#include "game/game_manifest.h"

#include "base/ascii_case.h"
#include "game/game_file_job.h"

#include <algorithm>

namespace tervak::game {

Result<GameManifest> parse_game_manifest_bytes(std::string_view bytes)
{
    return json::parse_document<GameManifest>(bytes, json::Input::Bytes);
}

Result<GameManifest> parse_game_manifest_text(std::string_view text)
{
    return json::parse_document<GameManifest>(text, json::Input::Text);
}

nlohmann::ordered_json game_manifest_to_json(GameManifest const& manifest)
{
    // Only a path that is not UTF-8 can fail the writer, and a manifest has none.
    return json::write_value(manifest).value_or(nlohmann::ordered_json::object());
}

std::string game_manifest_file_text(GameManifest const& manifest)
{
    return json::to_pretty(game_manifest_to_json(manifest));
}

bool game_manifests_equal(GameManifest const& first, GameManifest const& second)
{
    if (first.game_version != second.game_version || first.executable != second.executable)
        return false;
    if (first.files.size() != second.files.size())
        return false;
    // Looked up by path: comparing every pair would cost a game of 200,000
    // files forty billion comparisons.
    InstalledFileIndex const listed(InstalledFileIndex::Borrowed { second });
    return std::ranges::all_of(
        first.files, [&](GameManifestFile const& entry) { return listed.lists(entry); });
}

bool is_manifest_file_entry(GameManifestFile const& entry)
{
    std::string_view const path = entry.path;
    auto const separator = path.find_last_of("/\\");
    auto const name = separator == std::string_view::npos ? path : path.substr(separator + 1);
    return base::equal_ignoring_ascii_case(name, "manifest.json");
}

std::string serialize_game_update_status(GameUpdateStatus const& status)
{
    return json::to_compact(json::write_value(status).value_or(nlohmann::ordered_json::object()));
}

} // namespace tervak::game
