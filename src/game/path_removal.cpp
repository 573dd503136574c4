#include "game/path_removal.h"

namespace tervak::game {

Result<void> remove_path(std::filesystem::path const& path, platform::FileSystem& files)
{
    // The entry itself is judged, not what a link names: a dangling link is
    // removed too, so nothing is ever written through it afterwards.
    auto const status = files.status(path, platform::LinkHandling::no_follow);
    if (!status || status->type == platform::FileType::not_found)
        return {};
    auto const removed = status->type == platform::FileType::directory ? files.remove_tree(path)
                                                                         : files.remove_file(path);
    if (!removed)
        return failure("Не удалось удалить " + path.string() + ": " + removed.error());
    return {};
}

} // namespace tervak::game
