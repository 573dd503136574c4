#pragma once

#include "base/result.h"
#include "game/game_manifest.h"
#include "platform/file_system.h"
#include "json/read.h"
#include "json/write.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervak::game {

// What an update commit is doing, kept in `game-update-transaction.json` so
// that a recovery after a crash can finish or undo it. `Manifest` and
// `PreviousManifest` say how the two manifests are held: owned by a record read
// back, borrowed by the one a commit writes (a game of many files has large
// manifests, and the commit's caller holds both already).
template<class Manifest, class PreviousManifest>
struct BasicGameUpdateTransaction {
    std::filesystem::path install_dir; // the game folder
    std::filesystem::path staging_dir;
    std::filesystem::path backup_dir;
    std::vector<std::string> roots; // of the new manifest, in order
    PreviousManifest previous_manifest {};
    Manifest new_manifest {};
    bool committed = false; // true once the new installed manifest is written
    // The roots that existed in the game folder before the first move. A root
    // without a backup that is not listed here was put in place by the commit
    // and goes on rollback; one listed stays. None (a record of an older
    // release): nothing without a backup is removed.
    std::optional<std::vector<std::string>> preexisting_roots;

    bool operator==(BasicGameUpdateTransaction const&) const = default;
};

// The record as it is read back.
using GameUpdateTransaction = BasicGameUpdateTransaction<GameManifest, std::optional<GameManifest>>;
// The record as a commit writes it; a null previous manifest is none.
using GameUpdateTransactionDraft = BasicGameUpdateTransaction<GameManifest const*, GameManifest const*>;

template<class Manifest, class PreviousManifest>
constexpr auto json_record(std::type_identity<BasicGameUpdateTransaction<Manifest, PreviousManifest>>)
{
    using namespace tervak::json;
    using T = BasicGameUpdateTransaction<Manifest, PreviousManifest>;
    return describe_record<T>("GameUpdateTransaction", field("installDir", &T::install_dir),
        field("stagingDir", &T::staging_dir), field("backupDir", &T::backup_dir), field("roots", &T::roots),
        field("previousManifest", &T::previous_manifest), field("newManifest", &T::new_manifest),
        field("committed", &T::committed),
        field("preexistingRoots", &T::preexisting_roots, Presence::Added, WriteRule::OmitWhenNone));
}

// The atomic JSON write of the data folder applied to the record, keys in the
// order above; fails with its texts ("Не удалось сериализовать JSON: path
// contains invalid UTF-8 characters" for a path that is not UTF-8).
Result<void> write_update_transaction(std::filesystem::path const& path, GameUpdateTransaction const& record,
    platform::FileSystem& files = platform::system_file_system());
Result<void> write_update_transaction(std::filesystem::path const& path,
    GameUpdateTransactionDraft const& record, platform::FileSystem& files = platform::system_file_system());

// Reads the record's text by the strict reader's rules. Fails with the
// reader's text ("invalid type: …, expected struct GameUpdateTransaction").
Result<GameUpdateTransaction> parse_update_transaction_text(std::string_view text);

// Whether the folders of a transaction are where a commit puts them, so that
// a rollback or a cleanup can never rename or delete anything outside the
// game folder: the game folder an absolute path without "." or ".." that is
// not a root of the file system; the staging folder strictly inside its
// ".tervak-update" and not named "backup"; the backup folder "backup" beside
// the staging folder. Fails with a description of the first fault.
Result<void> check_update_places(std::filesystem::path const& install_dir,
    std::filesystem::path const& staging_dir, std::filesystem::path const& backup_dir);

// check_update_places, and every root (and preexisting root) a plain name.
// Fails with a description of the first fault.
Result<void> check_update_transaction(GameUpdateTransaction const& record);

} // namespace tervak::game
