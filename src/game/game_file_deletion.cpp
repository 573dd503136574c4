#include "game/game_file_deletion.h"

#include "base/ascii_case.h"
#include "game/file_job_runner.h"
#include "game/manifest_file_path.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <stop_token>
#include <string>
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

// The file to delete once the checks have passed, or none when it is not there.
Result<std::optional<std::filesystem::path>> checked_listed_file(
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
    return std::optional(path);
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
            auto checked = checked_listed_file(files, root, entry);
            if (!checked) {
                refusal = std::move(checked).error();
                return std::nullopt;
            }
            if (!*checked)
                continue;
            folders.push_back(checked->value().parent_path());
            return [&files, path = std::move(**checked)](std::stop_token const&) -> Result<void> {
                if (auto const removed = files.remove_file(path); !removed)
                    return failure(
                        "Не удалось удалить игровой файл " + path.string() + ": " + removed.error());
                return {};
            };
        }
        return std::nullopt;
    };
    TRY(run_file_jobs(next_deletion, deletions_in_flight));
    if (refusal)
        return failure(*refusal);
    std::ranges::stable_sort(folders, std::ranges::greater {}, depth);
    auto const repeated = std::ranges::unique(folders);
    folders.erase(repeated.begin(), repeated.end());
    for (auto const& folder : folders)
        TRY(remove_emptied_folders(files, root, folder));
    return {};
}

} // namespace tervak::game
