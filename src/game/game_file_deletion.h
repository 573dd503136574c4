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
// a symbolic link between the game folder and a file instead of following it.
// What was deleted before a failure stays deleted. A few files are deleted at
// once, on threads of their own, each right after its checks, which run in
// manifest order: a refusal leaves every later file alone, while a file that
// cannot be deleted ends the run once the deletions in flight have ended, so
// a few files listed after it may be gone too. Blocks.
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
