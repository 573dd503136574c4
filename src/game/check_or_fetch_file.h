#pragma once

#include "base/result.h"
#include "game/download_environment.h"
#include "game/game_file_job.h"

// The per-file step of a parallel check: make sure the staging folder holds
// the job's file with the manifest's size and digest, by the cheapest way.
namespace tervak::game {

// Passes the pause gate, then, with reuse allowed, an installed file and
// nothing staged yet, reports "Проверка существующего файла <i>/<n>: <path>"
// and links (else copies) the installed file into staging: at once when the
// installed manifest lists it unchanged, else after its digest matched (a
// failed hash only leads to a download). Otherwise a staged file is reported
// as "Проверка файла <i>/<n>: <path>" and kept when its digest matches, else
// removed. A file not staged by then is downloaded with download_game_file.
// A kept or linked file counts its size as completed and is reported as
// "Проверен файл <i>/<n>: <path>".
//
// Fails with DOWNLOAD_CANCELLED_TEXT, "Некорректный путь файла в manifest:
// <path>", the staging, removal and report texts, or download_game_file's.
// An installed file is only ever read and linked or copied.
Result<void> check_or_fetch_file(GameFileJob const& job, DownloadEnvironment const& environment = {});

} // namespace tervak::game
