/*
 * Writes and reads the record of an update commit, and judges whether the folders and root names
 * in it may be acted on. Parsing settles only the shape of the text; check_update_transaction is a
 * separate step, needed before a parsed record's paths are used. The checks compare path
 * components and never look at the disk.
 */
#include "game/update_transaction_record.h"

#include "core/atomic_json_file.h"
#include "game/manifest_roots.h"
#include "game/update_staging.h"

#include <algorithm>

namespace tervak::game {

namespace {

// Absolute, and every component below the root a name: no ".", no "..", no
// empty piece left by a trailing separator.
bool is_clean_absolute(std::filesystem::path const& path)
{
    if (!path.is_absolute())
        return false;
    // A bare file system root has an empty relative path and passes here, so the game folder needs
    // its own has_relative_path test.
    auto const relative = path.relative_path();
    return std::ranges::none_of(relative, [](std::filesystem::path const& component) {
        return component.empty() || component == "." || component == "..";
    });
}

// Whether `inner` lies strictly below `outer`, judged on the components.
bool lies_strictly_inside(std::filesystem::path const& inner, std::filesystem::path const& outer)
{
    // With outer /g/a, inner /g/a/b leaves "b" over and passes; /g/a itself leaves nothing, and
    // /g/ab differs at the second name.
    auto const [outer_end, inner_rest] = std::ranges::mismatch(outer, inner);
    return outer_end == outer.end() && inner_rest != inner.end();
}

Result<void> check_roots(std::vector<std::string> const& roots)
{
    for (auto const& root : roots) {
        if (!is_plain_root_name(root))
            return failure("недопустимый корневой элемент: " + root);
    }
    return {};
}

} // namespace

Result<void> write_update_transaction(
    std::filesystem::path const& path, GameUpdateTransaction const& record, platform::FileSystem& files)
{
    return core::write_json_atomically(path, record, files);
}

Result<void> write_update_transaction(
    std::filesystem::path const& path, GameUpdateTransactionDraft const& record, platform::FileSystem& files)
{
    return core::write_json_atomically(path, record, files);
}

Result<GameUpdateTransaction> parse_update_transaction_text(std::string_view text)
{
    return json::parse_document<GameUpdateTransaction>(text, json::Input::Text);
}

Result<void> check_update_places(std::filesystem::path const& install_dir,
    std::filesystem::path const& staging_dir, std::filesystem::path const& backup_dir)
{
    if (!is_clean_absolute(install_dir) || !install_dir.has_relative_path())
        return failure("недопустимая папка игры: " + install_dir.string());
    // The clean test comes first because the comparison is lexical: a ".." after the update area
    // would still count as inside. A staging folder named "backup" would be its own backup folder.
    if (!is_clean_absolute(staging_dir) || !lies_strictly_inside(staging_dir, install_dir / update_area_name)
        || staging_dir.filename() == "backup")
        return failure("staging-каталог вне папки обновлений игры: " + staging_dir.string());
    // Exact equality lets the backup path inherit the cleanness already proved for the staging
    // path.
    if (backup_dir != staging_dir.parent_path() / "backup")
        return failure("каталог резервной копии не рядом со staging-каталогом: " + backup_dir.string());
    return {};
}

Result<void> check_update_transaction(GameUpdateTransaction const& record)
{
    TRY(check_update_places(record.install_dir, record.staging_dir, record.backup_dir));
    TRY(check_roots(record.roots));
    if (record.preexisting_roots)
        TRY(check_roots(*record.preexisting_roots));
    return {};
}

} // namespace tervak::game
