#include "game/path_removal.h"

namespace tervak::game {

namespace {

// The entry itself is judged, not what a link names: a dangling link is
// removed too, so nothing is ever written through it afterwards.
Result<void> remove_entry(
    platform::FileSystem& files, std::filesystem::path const& path, platform::FileType type)
{
    return type == platform::FileType::directory ? files.remove_tree(path) : files.remove_file(path);
}

} // namespace

Result<void> remove_path(std::filesystem::path const& path, platform::FileSystem& files)
{
    auto const status = files.status(path, platform::LinkHandling::no_follow);
    if (status && status->type == platform::FileType::not_found)
        return {};
    // Only an entry known to be absent is success: one that cannot be
    // examined may still be there, and a rollback that went on would leave it.
    auto const removed
        = status ? remove_entry(files, path, status->type) : Result<void>(failure(status.error()));
    if (!removed)
        return failure("Не удалось удалить " + path.string() + ": " + removed.error());
    return {};
}

} // namespace tervak::game
