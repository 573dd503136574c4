#include "game/game_file_deletion.h"

#include "base/ascii_case.h"
#include "game/file_job_runner.h"
#include "game/manifest_file_path.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tervak::game {

namespace {

using platform::FileType;
using platform::LinkHandling;

// A deletion is mostly a wait on the file system, for its journal and the
// disk (and on Windows for a virus scanner too), and a game of many small
// files is tens of thousands of them: with a few in flight the waits overlap.
constexpr std::size_t deletions_in_flight = 4;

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

std::string link_refusal(std::filesystem::path const& folder)
{
    return "Удаление остановлено: путь содержит символическую ссылку " + folder.string();
}

bool is_link_or_mount(platform::FileStatus const& status)
{
    return status.type == FileType::symlink || status.mount_point;
}

// Every folder from the game folder down to the one holding `path`, `path`
// excluded. A disk mounted on the way counts as a link, as a volume mounted
// in a folder is a junction on Windows. With `plain_folders`, a folder found
// plain before is not looked at again and each one found plain is added.
Result<void> refuse_linked_folders(platform::FileSystem& tree, std::filesystem::path const& root,
    std::filesystem::path const& path, std::unordered_set<std::string>* plain_folders = nullptr)
{
    auto const relative = path.lexically_relative(root);
    auto folder = root;
    for (auto piece = relative.begin(); piece != relative.end() && std::next(piece) != relative.end();
         ++piece) {
        folder /= *piece;
        if (plain_folders && plain_folders->contains(folder.native()))
            continue;
        auto const status = tree.status(folder, LinkHandling::no_follow);
        if (status && is_link_or_mount(*status))
            return failure(link_refusal(folder));
        if (plain_folders && status && status->type == FileType::directory)
            plain_folders->insert(folder.native());
    }
    return {};
}

// The way from the game folder down to the listed files, through the walked
// view of the game folder: each folder is reached from the one above it
// without following a link and stays open there, so every file is deleted
// from the very folder that was looked at, and a folder found to be a plain
// one of the game folder's own file system is not looked at again.
class DeletionWalk {
public:
    DeletionWalk(platform::FileSystem& tree, std::filesystem::path root)
        : m_tree(tree)
        , m_root(std::move(root))
    {
    }

    // The file to delete once the checks have passed, or none when it is not there.
    Result<std::optional<std::filesystem::path>> checked_listed_file(GameManifestFile const& entry)
    {
        auto const path = clean(TRY(resolve_manifest_file_path(m_root, entry.path)));
        if (!lies_inside(path, m_root))
            return failure("Игровой файл находится вне папки установки");
        TRY(refuse_linked_folders(m_tree, m_root, path, &m_plain_folders));
        auto const status = m_tree.status(path, LinkHandling::no_follow);
        if (!status) {
            // A folder looked at before may have been swapped for a link, or
            // had a disk mounted over it, since: the walk down refuses to go
            // through it, and the way is looked at again so that the refusal
            // names it.
            TRY(refuse_linked_folders(m_tree, m_root, path));
            return std::optional<std::filesystem::path>();
        }
        if (status->type == FileType::not_found)
            return std::optional<std::filesystem::path>();
        if (status->type == FileType::directory)
            return failure("Удаление остановлено: вместо игрового файла найдена папка " + path.string());
        return std::optional(path);
    }

private:
    platform::FileSystem& m_tree;
    std::filesystem::path const m_root;
    std::unordered_set<std::string> m_plain_folders;
};

// A folder that is gone already or still holds something is where the climb
// ends, quietly; so is a name that holds no folder of the game's any more (a
// link, a file or a disk put in place of the emptied folder is not the
// deletion's to remove).
bool is_quiet_stop(platform::FileSystem& tree, std::filesystem::path const& folder)
{
    auto const status = tree.status(folder, LinkHandling::no_follow);
    if (status && (status->type != FileType::directory || status->mount_point))
        return true;
    auto const entries = tree.list_folder(folder);
    return entries && !entries->empty();
}

Result<void> remove_emptied_folders(
    platform::FileSystem& tree, std::filesystem::path const& game_dir, std::filesystem::path folder)
{
    while (folder != game_dir && lies_inside(folder, game_dir)) {
        if (auto const removed = tree.remove_folder(folder); !removed) {
            if (is_quiet_stop(tree, folder))
                return {};
            TRY(refuse_linked_folders(tree, game_dir, folder));
            return failure(
                "Не удалось удалить пустую игровую папку " + folder.string() + ": " + removed.error());
        }
        if (!folder.has_relative_path())
            return {};
        folder = folder.parent_path();
    }
    return {};
}

// The folders that held deleted files, deepest first; folders of equal depth
// keep the order in which their first files were deleted, each once in a row.
std::vector<std::filesystem::path> deepest_first(std::vector<std::filesystem::path> folders)
{
    std::ranges::stable_sort(folders, std::ranges::greater {}, depth);
    auto const repeated = std::ranges::unique(folders);
    folders.erase(repeated.begin(), repeated.end());
    return folders;
}

} // namespace

Result<void> delete_game_files(
    std::filesystem::path const& game_dir, GameManifest const& manifest, platform::FileSystem& files)
{
    auto const root = clean(game_dir);
    if (!root.has_relative_path())
        return failure("Нельзя удалить игру из корневого каталога диска");
    // Whoever may write into the game folder can put a link or a disk where
    // one of its folders was, even while the deletion runs: every folder is
    // reached from the game folder down, never through a link and never
    // onto another file system, and stays open until the deletion ends.
    auto const tree = files.walked_from(root);
    // The walk cannot go through a game folder that is itself a link.
    if (auto const status = tree->status(root, LinkHandling::no_follow);
        status && status->type == FileType::symlink)
        return failure(link_refusal(root));
    DeletionWalk walk(*tree, root);
    // The checks of each file run one file at a time, in manifest order,
    // right before its deletion starts; the first refusal ends the list
    // there, once the deletions already started have ended.
    std::optional<std::string> refusal;
    std::vector<std::filesystem::path> folders;
    std::size_t next = 0;
    auto const next_deletion = [&]() -> std::optional<FileJobStep> {
        while (next < manifest.files.size() && !refusal) {
            auto const& entry = manifest.files[next++];
            if (is_launcher_entry(entry.path))
                continue;
            auto checked = walk.checked_listed_file(entry);
            if (!checked) {
                refusal = std::move(checked).error();
                return std::nullopt;
            }
            if (!*checked)
                continue;
            // A folder's files come one after the other: it is noted once for them.
            if (auto folder = checked->value().parent_path(); folders.empty() || folders.back() != folder)
                folders.push_back(std::move(folder));
            return [&tree = *tree, &root, path = std::move(**checked)](
                       std::stop_token const& ended) -> Result<void> {
                // Once one deletion has failed, none that has not begun begins.
                if (ended.stop_requested())
                    return {};
                if (auto const removed = tree.remove_file(path); !removed) {
                    // The walked view refuses a link or a disk put on the way
                    // since the file's checks: that is what the deletion met.
                    TRY(refuse_linked_folders(tree, root, path));
                    return failure(
                        "Не удалось удалить игровой файл " + path.string() + ": " + removed.error());
                }
                return {};
            };
        }
        return std::nullopt;
    };
    // However late a failing deletion fails, the files listed more than three
    // places after it stay: none begins that far past one still under way.
    TRY(run_file_jobs(next_deletion, deletions_in_flight, {}, StepReach::within_in_flight));
    if (refusal)
        return failure(*refusal);
    for (auto const& folder : deepest_first(std::move(folders)))
        TRY(remove_emptied_folders(*tree, root, folder));
    return {};
}

} // namespace tervak::game
