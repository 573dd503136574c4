#include "game/discarded_backup.h"

#include "game/path_removal.h"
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
    auto const update_area = game_dir / update_area_name;
    auto const update_folders = files.list_folder(update_area);
    if (!update_folders)
        return;
    for (auto const& update_folder : *update_folders) {
        if (update_folder.type != platform::FileType::directory)
            continue;
        auto const folder = update_area / update_folder.name;
        if (auto const entries = files.list_folder(folder)) {
            for (auto const& entry : *entries) {
                if (is_discarded_backup(entry))
                    (void)remove_path(folder / entry.name, files);
            }
        }
        (void)files.remove_folder(folder);
    }
    (void)files.remove_folder(update_area);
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
