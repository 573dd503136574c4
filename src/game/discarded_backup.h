#pragma once

#include "base/result.h"
#include "platform/file_system.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <semaphore>
#include <string_view>

// Once a commit has recorded that the new version is in place, the backup of
// the old one is no longer needed, but removing a large tree takes seconds.
// The commit therefore only renames it to "discarded-<n>" beside the staging
// folder, a name that no update record ever holds, and the tree goes later,
// off the command's path. A launcher that ends meanwhile leaves a discarded
// folder that neither a rollback (which looks for "backup") nor the look for
// a paused installation (which looks for "staging") takes for anything: the
// removal after the next commit takes it away.
namespace tervak::game {

inline constexpr std::string_view discarded_backup_prefix = "discarded-";

// Renames the backup folder to the first free "discarded-<n>" beside it.
// Nothing at `backup_dir` is success. Fails with the rename's error text.
Result<void> discard_backup(
    std::filesystem::path const& backup_dir, platform::FileSystem& files = platform::system_file_system());

// Removes every discarded backup in the update folders of the game folder's
// update area, then the update folders and the update area that are left
// empty. Each folder is reached from the game folder down without following
// a link (FileSystem::walked_from). A link, a file, someone else's folder
// or a mount at a discarded name is left as it is: only a folder of this
// user's on the game folder's own mount is what a commit set aside. Every
// error is ignored: what stays is taken up by the next removal.
void remove_discarded_backups(
    std::filesystem::path const& game_dir, platform::FileSystem& files = platform::system_file_system());

// The right to change the update area's folders: held by a file
// synchronisation from its start until the removal of the backups its commit
// discarded has ended (on another thread, to which it is handed), and by
// whatever removes the whole update area. Taking it waits for the holder.
class UpdateAreaTurn {
public:
    UpdateAreaTurn(UpdateAreaTurn&& other) noexcept;
    UpdateAreaTurn& operator=(UpdateAreaTurn&&) = delete;
    UpdateAreaTurn(UpdateAreaTurn const&) = delete;
    UpdateAreaTurn& operator=(UpdateAreaTurn const&) = delete;
    ~UpdateAreaTurn();

    static UpdateAreaTurn take();
    // The same, giving up at `deadline`.
    static std::optional<UpdateAreaTurn> take_until(std::chrono::steady_clock::time_point deadline);

private:
    UpdateAreaTurn() = default;
    bool m_owns = true;
};

} // namespace tervak::game
