#include "game/discarded_backup.h"

#include "game/update_staging.h"

#include <string>

namespace tervak::game {

namespace {

// A semaphore, not a mutex: the turn is taken on the command's thread and
// given back on the thread that removes the discarded backups.
std::binary_semaphore& update_area_turn()
{
    static std::binary_semaphore turn(1);
    return turn;
}

bool is_discarded_backup(platform::FolderEntry const& entry)
{
    return entry.type == platform::FileType::directory && entry.name.starts_with(discarded_backup_prefix);
}

// What a commit of this user's set aside is a folder this user owns: one of
// the same name that someone else made is not the launcher's to remove.
bool is_own_folder(platform::FileSystem& tree, std::filesystem::path const& path)
{
    auto const status = tree.status(path, platform::LinkHandling::no_follow);
    return status && status->type == platform::FileType::directory && status->owned_by_user;
}

} // namespace

Result<void> discard_backup(std::filesystem::path const& backup_dir, platform::FileSystem& files)
{
    auto const present = TRY(files.status(backup_dir, platform::LinkHandling::no_follow));
    if (present.type == platform::FileType::not_found)
        return {};
    for (int number = 1;; ++number) {
        auto const discarded
            = backup_dir.parent_path() / (std::string(discarded_backup_prefix) + std::to_string(number));
        auto const taken = TRY(files.status(discarded, platform::LinkHandling::no_follow));
        if (taken.type == platform::FileType::not_found)
            return files.rename(backup_dir, discarded);
    }
}

void remove_discarded_backups(std::filesystem::path const& game_dir, platform::FileSystem& files)
{
    // The removal runs after the command, while whoever may write into the
    // game folder can have put a link where the update area or one of its
    // folders was, or a disk at a discarded name. So every folder is reached
    // from the game folder down without following a link, as the commit's
    // are, and no removal leaves the game folder's file system.
    auto const tree = files.walked_from(game_dir);
    auto const update_area = game_dir / update_area_name;
    auto const update_folders = tree->list_folder(update_area);
    if (!update_folders)
        return;
    for (auto const& update_folder : *update_folders) {
        if (update_folder.type != platform::FileType::directory)
            continue;
        auto const folder = update_area / update_folder.name;
        if (auto const entries = tree->list_folder(folder)) {
            for (auto const& entry : *entries) {
                if (is_discarded_backup(entry) && is_own_folder(*tree, folder / entry.name))
                    (void)tree->remove_tree(folder / entry.name);
            }
        }
        (void)tree->remove_folder(folder);
    }
    (void)tree->remove_folder(update_area);
}

UpdateAreaTurn UpdateAreaTurn::take()
{
    update_area_turn().acquire();
    return UpdateAreaTurn();
}

std::optional<UpdateAreaTurn> UpdateAreaTurn::take_until(std::chrono::steady_clock::time_point deadline)
{
    if (!update_area_turn().try_acquire_until(deadline))
        return std::nullopt;
    return UpdateAreaTurn();
}

UpdateAreaTurn::UpdateAreaTurn(UpdateAreaTurn&& other) noexcept
    : m_owns(other.m_owns)
{
    other.m_owns = false;
}

UpdateAreaTurn::~UpdateAreaTurn()
{
    if (m_owns)
        update_area_turn().release();
}

} // namespace tervak::game
