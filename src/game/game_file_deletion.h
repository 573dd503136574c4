#pragma once

#include "base/result.h"
#include "game/game_manifest.h"
#include "platform/file_system.h"

#include <filesystem>

namespace tervak::game {

// Deletes exactly the files the manifest lists (skipping any under
// "launcher/", ASCII case ignored), then the folders this left empty, deepest
// first, up to but never including the game folder. Unlisted files and the
// folders holding them stay. The file list came from the network, so a game
// folder at the root of the file system is refused, and the deletion stops at
// a symbolic link, or a disk mounted in a folder, between the game folder
// and a file (the game folder itself included) instead of following it.
// Every folder is reached from the game folder down through `files`'s
// walked view (walked_from) and deleted from as it was looked at, so a link
// swapped in for a folder afterwards leads no deletion out of the game
// folder: the files go from the folder wherever a rename took it, and a
// name that no longer holds the emptied folder is left as it is. A folder
// the view must open again by its name, with a link or a disk there by
// then, stops the deletion as one found on the way does. What was
// deleted before a failure stays deleted. A few files are deleted at once,
// on threads of their own, each right after its checks, which run in
// manifest order: a refusal leaves every later file alone, and a file that
// cannot be deleted ends the run at once. No deletion begins more than three
// places after the earliest one still under way, so however long a failing
// one takes to fail, only the three files listed right after it may go.
// Blocks.
//
// Fails with "Нельзя удалить игру из корневого каталога диска",
// "Некорректный путь файла в manifest: <path>",
// "Игровой файл находится вне папки установки",
// "Удаление остановлено: путь содержит символическую ссылку <folder>",
// "Удаление остановлено: вместо игрового файла найдена папка <path>",
// "Не удалось удалить игровой файл <path>: <error>" or
// "Не удалось удалить пустую игровую папку <folder>: <error>".
Result<void> delete_game_files(std::filesystem::path const& game_dir, GameManifest const& manifest,
    platform::FileSystem& files = platform::system_file_system());

} // namespace tervak::game
