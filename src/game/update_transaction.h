#pragma once

#include "base/result.h"
#include "game/game_manifest.h"
#include "platform/file_system.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The commit swaps the staged version into the game folder root by root under
// a record in `game-update-transaction.json`; the recovery finishes or undoes
// a commit that a crash or a failure interrupted. The state of an update lives
// only on disk. One process-wide lock keeps every commit and every recovery
// apart, so a recovery never rolls back a commit that is still running.
namespace tervak::game {

// Moves every root of `new_manifest` from `staging_dir` into `game_dir` (the
// old entry to the backup folder beside the staging folder first), writes the
// installed manifest, renames the backup to a discarded one for the caller to
// remove (remove_discarded_backups), and removes the staging folder and the
// record. Top-level entries that are not roots are never touched.
//
// Fails, with the game folder as it was, with
// "Некорректный путь файла в manifest: <path>",
// "Файловый manifest не содержит игровых файлов",
// "Некорректный staging-каталог" (optionally ": <what is wrong>"), the
// recovery's text for an unfinished update found first, or the record write's
// text. From the first move on, a failure runs the recovery before it is
// answered: "Не удалось создать папку установки: <error>",
// "Не удалось создать резервную копию обновления: <error>",
// "В staging отсутствует игровой элемент: <root>",
// "Не удалось сохранить предыдущую версию игры: <error>",
// "Не удалось применить обновление игры: <error>", or the text of the
// installed manifest's or the record's write.
Result<void> commit_staged_update(GameManifest const& new_manifest,
    std::optional<GameManifest> const& previous_manifest, std::filesystem::path const& game_dir,
    std::filesystem::path const& staging_dir, platform::FileSystem& files = platform::system_file_system());
// The same with the previous manifest borrowed, null for none.
Result<void> commit_staged_update(GameManifest const& new_manifest, GameManifest const* previous_manifest,
    std::filesystem::path const& game_dir, std::filesystem::path const& staging_dir,
    platform::FileSystem& files = platform::system_file_system());

// The commit of a repair, whose target is the installed manifest: only
// `roots`, those of `manifest` that hold a repaired file and stand complete in
// the staging folder, are replaced; the others stay as they are. `manifest`
// is the new and the previous manifest of the record. Fails as
// commit_staged_update; a root that is not one of the manifest's fails with
// "В staging отсутствует игровой элемент: <root>" before anything is written.
Result<void> commit_repaired_roots(GameManifest const& manifest, std::vector<std::string> const& roots,
    std::filesystem::path const& game_dir, std::filesystem::path const& staging_dir,
    platform::FileSystem& files = platform::system_file_system());

// Finishes an interrupted commit that had written the new installed manifest
// (it is written again) or rolls it back (old entries back from the backup,
// entries the commit added removed, the previous installed manifest written or
// removed), then removes the backup, the staging folder and the record.
// Nothing to do without a record. A record whose game folder is neither the
// one the persisted state resolves now nor the one it holds the game in
// (`currentPath`) is refused like any tampered record. A
// failure leaves the record for the next attempt: the data folder's text,
// the state's load text, "Не удалось прочитать транзакцию обновления:
// <error>", "Некорректная транзакция обновления: <reader's text or what is
// wrong>" (nothing is touched), "Не удалось восстановить файлы
// предыдущей версии: <error>", remove_path's text, or the installed
// manifest's write.
Result<void> recover_update_transaction(platform::FileSystem& files = platform::system_file_system());

} // namespace tervak::game
