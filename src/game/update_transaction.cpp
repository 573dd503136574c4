#include "game/update_transaction.h"

#include "core/data_folder.h"
#include "core/persisted_state_store.h"
#include "core/same_path.h"
#include "core/text_file.h"
#include "game/discarded_backup.h"
#include "game/install_folder.h"
#include "game/installed_manifest_save.h"
#include "game/manifest_roots.h"
#include "game/path_removal.h"
#include "game/update_transaction_record.h"

#include <algorithm>
#include <functional>
#include <mutex>

namespace tervak::game {

namespace {

using platform::FileType;
using platform::LinkHandling;

constexpr char const* restore_error = "Не удалось восстановить файлы предыдущей версии: ";
constexpr char const* backup_error = "Не удалось создать резервную копию обновления: ";
constexpr char const* keep_previous_error = "Не удалось сохранить предыдущую версию игры: ";
constexpr char const* apply_error = "Не удалось применить обновление игры: ";

// Held by every commit and every recovery: the commands that recover before
// they look at the game folder run on other threads than an install's commit.
std::mutex& transaction_lock()
{
    static std::mutex lock;
    return lock;
}

// An entry whose attributes cannot be read counts as present: a rollback
// must never remove what it cannot tell apart from the old version.
std::vector<std::string> roots_present(
    platform::FileSystem& files, std::filesystem::path const& game_dir, std::vector<std::string> const& roots)
{
    std::vector<std::string> present;
    for (auto const& root : roots) {
        auto const status = files.status(game_dir / root, LinkHandling::no_follow);
        if (!status || status->type != FileType::not_found)
            present.push_back(root);
    }
    return present;
}

// Ignores every error: what is left over costs only space, and the next
// download into the same target resumes from a leftover staging folder.
template<class Record>
void clean_up(platform::FileSystem& files, Record const& record, std::filesystem::path const& record_path)
{
    (void)remove_path(record.backup_dir, files);
    (void)remove_path(record.staging_dir, files);
    (void)files.remove_file(record_path);
}

// The old version's tree is only renamed: removing it would hold the command
// up for as long as the game has files, and nothing needs it once the record
// says committed. The caller removes it later (remove_discarded_backups).
void clean_up_commit(platform::FileSystem& files, GameUpdateTransactionDraft const& record,
    std::filesystem::path const& record_path)
{
    if (!discard_backup(record.backup_dir, files))
        (void)remove_path(record.backup_dir, files);
    (void)remove_path(record.staging_dir, files);
    (void)files.remove_file(record_path);
}

Result<void> move_roots_in(platform::FileSystem& files, GameUpdateTransactionDraft const& record)
{
    for (auto const& root : record.roots) {
        auto const staged = record.staging_dir / root;
        auto const installed = record.install_dir / root;
        auto const staged_status = files.status(staged, LinkHandling::no_follow);
        if (!staged_status || staged_status->type == FileType::not_found)
            return failure("В staging отсутствует игровой элемент: " + root);
        // Only a root known to be absent goes without a backup: the rename
        // below would replace an existing file that nothing had saved.
        auto const installed_status
            = TRY_WITH_PREFIX(keep_previous_error, files.status(installed, LinkHandling::no_follow));
        if (installed_status.type != FileType::not_found)
            TRY_WITH_PREFIX(keep_previous_error, files.rename(installed, record.backup_dir / root));
        TRY_WITH_PREFIX(apply_error, files.rename(staged, installed));
    }
    // The moves reach the disk before a record that says they are done.
    TRY_WITH_PREFIX(apply_error, files.sync_folder(record.install_dir));
    TRY_WITH_PREFIX(apply_error, files.sync_folder(record.backup_dir));
    return {};
}

Result<void> apply_commit(
    platform::FileSystem& files, GameUpdateTransactionDraft& record, std::filesystem::path const& record_path)
{
    TRY_WITH_PREFIX("Не удалось создать папку установки: ", files.create_directories(record.install_dir));
    // A backup folder left by a cleanup that failed holds nothing anyone
    // needs; a fresh one keeps the renames below from landing on old entries.
    if (auto const removed = remove_path(record.backup_dir, files); !removed)
        return failure(backup_error + removed.error());
    TRY_WITH_PREFIX(backup_error, files.create_directories(record.backup_dir));
    TRY(move_roots_in(files, record));
    TRY(save_installed_manifest(*record.new_manifest, files));
    record.committed = true;
    return write_update_transaction(record_path, record, files);
}

bool is_listed(std::optional<std::vector<std::string>> const& roots, std::string const& root)
{
    return roots && std::ranges::find(*roots, root) != roots->end();
}

Result<void> move_roots_back(platform::FileSystem& files, GameUpdateTransaction const& record)
{
    bool moved = false;
    for (auto const& root : record.roots) {
        auto const installed = record.install_dir / root;
        auto const backup = record.backup_dir / root;
        auto const backup_status
            = TRY_WITH_PREFIX(restore_error, files.status(backup, LinkHandling::no_follow));
        if (backup_status.type != FileType::not_found) {
            TRY(remove_path(installed, files));
            TRY_WITH_PREFIX(restore_error, files.rename(backup, installed));
            moved = true;
        } else if (record.preexisting_roots && !is_listed(record.preexisting_roots, root)) {
            // The commit added this root; the previous version had none.
            TRY(remove_path(installed, files));
        }
    }
    if (moved)
        TRY_WITH_PREFIX(restore_error, files.sync_folder(record.install_dir));
    return {};
}

Result<void> roll_back(platform::FileSystem& files, GameUpdateTransaction const& record)
{
    TRY(move_roots_back(files, record));
    if (record.previous_manifest)
        return save_installed_manifest(*record.previous_manifest, files);
    auto const installed_manifest = TRY(core::installed_manifest_path());
    (void)files.remove_file(installed_manifest);
    return {};
}

enum class Recovery { nothing_pending, completed, rolled_back };

// The game folder a record may name, asked only once a record is found.
using GameDirSource = std::function<Result<std::filesystem::path>()>;

Result<std::filesystem::path> game_dir_of_state()
{
    auto const state = TRY(core::load_persisted_state());
    return resolve_game_dir(state);
}

// Whether a record names the game's folder: the one the caller asks for, or
// the one where the state says the game is. With no install folder chosen,
// the folder asked for follows the volume with the most free space, which
// moves when a disk comes or goes, while the game stays where it was put.
Result<void> check_names_game_folder(std::filesystem::path const& named, GameDirSource const& game_dir)
{
    auto const asked = game_dir();
    if (asked && core::is_same_path(named, *asked))
        return {};
    auto const state = core::load_persisted_state();
    if (state && state->current_path
        && core::is_same_path(named, std::filesystem::path(*state->current_path)))
        return {};
    if (!asked)
        return failure(asked.error());
    return failure(
        "Некорректная транзакция обновления: папка игры не совпадает с папкой установки: " + named.string());
}

Result<Recovery> recover_locked(platform::FileSystem& files, GameDirSource const& game_dir)
{
    auto const record_path = TRY(core::update_transaction_path());
    auto const status = TRY_WITH_PREFIX(
        "Не удалось прочитать транзакцию обновления: ", files.status(record_path, LinkHandling::follow));
    if (status.type != FileType::regular)
        return Recovery::nothing_pending;
    auto const text = TRY_WITH_PREFIX(
        "Не удалось прочитать транзакцию обновления: ", core::read_text_file(record_path, files));
    auto const record
        = TRY_WITH_PREFIX("Некорректная транзакция обновления: ", parse_update_transaction_text(text));
    // The record decides what is renamed and deleted; one that points outside
    // the game folder is refused before anything is touched.
    TRY_WITH_PREFIX("Некорректная транзакция обновления: ", check_update_transaction(record));
    // A record planted in the data folder must not make the rollback empty a
    // folder of another game or of the player.
    TRY(check_names_game_folder(record.install_dir, game_dir));
    // What the record names in the game folder is reached from it down
    // (walked_from): a link or a disk found in place of the update area or
    // one of its folders by now leads no rename or removal out of it.
    auto const tree = files.walked_from(record.install_dir);
    if (record.committed)
        TRY(save_installed_manifest(record.new_manifest, *tree));
    else
        TRY(roll_back(*tree, record));
    clean_up(*tree, record, record_path);
    return record.committed ? Recovery::completed : Recovery::rolled_back;
}

Result<std::filesystem::path> backup_dir_of(
    std::filesystem::path const& game_dir, std::filesystem::path const& staging_dir)
{
    if (!staging_dir.has_relative_path())
        return failure("Некорректный staging-каталог");
    auto backup_dir = staging_dir.parent_path() / "backup";
    TRY_WITH_PREFIX("Некорректный staging-каталог: ", check_update_places(game_dir, staging_dir, backup_dir));
    return backup_dir;
}

} // namespace

Result<void> commit_staged_update(GameManifest const& new_manifest,
    std::optional<GameManifest> const& previous_manifest, std::filesystem::path const& game_dir,
    std::filesystem::path const& staging_dir, platform::FileSystem& files)
{
    return commit_staged_update(
        new_manifest, previous_manifest ? &*previous_manifest : nullptr, game_dir, staging_dir, files);
}

namespace {

// The roots of `manifest` that `wanted` names, in the manifest's order.
Result<std::vector<std::string>> roots_among(
    GameManifest const& manifest, std::vector<std::string> const& wanted)
{
    auto const all = TRY(manifest_roots(manifest));
    for (auto const& root : wanted)
        if (std::ranges::find(all, root) == all.end())
            return failure("В staging отсутствует игровой элемент: " + root);
    std::vector<std::string> roots;
    for (auto const& root : all)
        if (std::ranges::find(wanted, root) != wanted.end())
            roots.push_back(root);
    return roots;
}

Result<void> commit_roots(GameManifest const& new_manifest, GameManifest const* previous_manifest,
    std::vector<std::string> roots, std::filesystem::path const& game_dir,
    std::filesystem::path const& staging_dir, platform::FileSystem& files)
{
    auto backup_dir = TRY(backup_dir_of(game_dir, staging_dir));
    auto const record_path = TRY(core::update_transaction_path());
    // An unfinished update is settled first: its record must never be
    // overwritten while its backup still holds the only copy of old files.
    auto const this_game = [&]() -> Result<std::filesystem::path> { return game_dir; };
    TRY(recover_locked(files, this_game));

    // A backup that an earlier cleanup left must not be there once the record
    // is: a rollback of this commit would take its entries for the old version.
    (void)discard_backup(backup_dir, files);
    auto preexisting = roots_present(files, game_dir, roots);
    GameUpdateTransactionDraft record { game_dir, staging_dir, std::move(backup_dir), std::move(roots),
        previous_manifest, &new_manifest, false, std::move(preexisting) };
    TRY(write_update_transaction(record_path, record, files));
    if (auto applied = apply_commit(files, record, record_path); !applied) {
        // A record that reached the disk as committed (only its flush failed)
        // is finished, and then the update did happen.
        if (recover_locked(files, this_game) == Recovery::completed)
            return {};
        return applied;
    }
    clean_up_commit(files, record, record_path);
    return {};
}

} // namespace

Result<void> commit_staged_update(GameManifest const& new_manifest, GameManifest const* previous_manifest,
    std::filesystem::path const& game_dir, std::filesystem::path const& staging_dir,
    platform::FileSystem& files)
{
    std::scoped_lock const hold(transaction_lock());
    auto roots = TRY(manifest_roots(new_manifest));
    return commit_roots(new_manifest, previous_manifest, std::move(roots), game_dir, staging_dir, files);
}

Result<void> commit_repaired_roots(GameManifest const& manifest, std::vector<std::string> const& roots,
    std::filesystem::path const& game_dir, std::filesystem::path const& staging_dir,
    platform::FileSystem& files)
{
    std::scoped_lock const hold(transaction_lock());
    auto repaired = TRY(roots_among(manifest, roots));
    return commit_roots(manifest, &manifest, std::move(repaired), game_dir, staging_dir, files);
}

Result<void> recover_update_transaction(platform::FileSystem& files)
{
    std::scoped_lock const hold(transaction_lock());
    TRY(recover_locked(files, game_dir_of_state));
    return {};
}

} // namespace tervak::game
