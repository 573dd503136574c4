#include "game/game_file_deletion.h"

#include "base/ascii_case.h"
#include "game/manifest_file_path.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace tervak::game {

namespace {

using platform::FileType;
using platform::LinkHandling;

// Without "." pieces, doubled separators or a trailing separator, so that
// folders compare equal whatever the manifest wrote.
std::filesystem::path clean(std::filesystem::path const& path)
{
    auto normal = path.lexically_normal();
    if (normal.has_relative_path() && normal.filename().empty())
        normal = normal.parent_path();
    return normal;
}

bool lies_inside(std::filesystem::path const& path, std::filesystem::path const& folder)
{
    return std::ranges::mismatch(folder, path).in1 == folder.end();
}

std::ptrdiff_t depth(std::filesystem::path const& path) { return std::distance(path.begin(), path.end()); }

bool is_launcher_entry(std::string_view manifest_path)
{
    auto const normalised = normalise_manifest_path(manifest_path);
    return base::equal_ignoring_ascii_case(
        std::string_view(normalised).substr(0, normalised.find('/')), "launcher");
}

// Every folder from the game folder down to the file's own, the file excluded.
Result<void> refuse_linked_folders(
    platform::FileSystem& files, std::filesystem::path const& game_dir, std::filesystem::path const& file)
{
    auto const relative = file.lexically_relative(game_dir);
    auto folder = game_dir;
    for (auto piece = relative.begin(); piece != relative.end() && std::next(piece) != relative.end();
         ++piece) {
        folder /= *piece;
        auto const status = files.status(folder, LinkHandling::no_follow);
        if (status && status->type == FileType::symlink)
            return failure("Удаление остановлено: путь содержит символическую ссылку " + folder.string());
    }
    return {};
}

// Answers the folder of the deleted file, or none when it was not there.
Result<std::optional<std::filesystem::path>> delete_listed_file(
    platform::FileSystem& files, std::filesystem::path const& game_dir, GameManifestFile const& entry)
{
    auto const path = clean(TRY(resolve_manifest_file_path(game_dir, entry.path)));
    if (!lies_inside(path, game_dir))
        return failure("Игровой файл находится вне папки установки");
    TRY(refuse_linked_folders(files, game_dir, path));
    auto const status = files.status(path, LinkHandling::no_follow);
    if (!status || status->type == FileType::not_found)
        return std::optional<std::filesystem::path>();
    if (status->type == FileType::directory)
        return failure("Удаление остановлено: вместо игрового файла найдена папка " + path.string());
    if (auto const removed = files.remove_file(path); !removed)
        return failure("Не удалось удалить игровой файл " + path.string() + ": " + removed.error());
    return std::optional(path.parent_path());
}

// A folder that is gone already or still holds something is where the
// climb ends, quietly.
bool is_quiet_stop(platform::FileSystem& files, std::filesystem::path const& folder)
{
    auto const status = files.status(folder, LinkHandling::no_follow);
    if (status && status->type == FileType::not_found)
        return true;
    auto const entries = files.list_folder(folder);
    return entries && !entries->empty();
}

Result<void> remove_emptied_folders(
    platform::FileSystem& files, std::filesystem::path const& game_dir, std::filesystem::path folder)
{
    while (folder != game_dir && lies_inside(folder, game_dir)) {
        if (auto const removed = files.remove_folder(folder); !removed) {
            if (is_quiet_stop(files, folder))
                return {};
            return failure(
                "Не удалось удалить пустую игровую папку " + folder.string() + ": " + removed.error());
        }
        if (!folder.has_relative_path())
            return {};
        folder = folder.parent_path();
    }
    return {};
}

} // namespace

Result<void> delete_game_files(
    std::filesystem::path const& game_dir, GameManifest const& manifest, platform::FileSystem& files)
{
    auto const root = clean(game_dir);
    if (!root.has_relative_path())
        return failure("Нельзя удалить игру из корневого каталога диска");
    std::vector<std::filesystem::path> folders;
    for (auto const& entry : manifest.files) {
        if (is_launcher_entry(entry.path))
            continue;
        if (auto folder = TRY(delete_listed_file(files, root, entry)))
            folders.push_back(std::move(*folder));
    }
    std::ranges::stable_sort(folders, std::ranges::greater {}, depth);
    auto const repeated = std::ranges::unique(folders);
    folders.erase(repeated.begin(), repeated.end());
    for (auto const& folder : folders)
        TRY(remove_emptied_folders(files, root, folder));
    return {};
}

} // namespace tervak::game
