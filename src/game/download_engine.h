#pragma once

#include "base/result.h"
#include "core/event_emitter.h"
#include "game/download_environment.h"
#include "game/download_reporting.h"
#include "game/game_manifest.h"
#include "net/http_client.h"

#include <filesystem>

// The per-file download engine: brings one file to the state its manifest
// entry describes, at a given target path.
namespace tervak::game {

// What a caller already knows of the target's place, so that a file that
// cannot be there is not looked for: a check that found nothing at the
// target, or a staging folder that this run made, which holds no partial file
// of an earlier run either.
enum class KnownTarget { unknown, absent, absent_without_partial };

// Keeps a target that already has the entry's size and digest; otherwise
// downloads the file into "<target name>.partial.<digest prefix>" beside the
// target in Range requests of at most `chunkSize` bytes that resume where the
// partial file ends (across attempts and launcher runs), retries failed sends,
// statuses 404, 408, 429 and 5xx and failed reads up to 5 times in a row with
// a back-off of 1, 2, 4, 8 and 16 s (every received block renews the
// allowance), paces every block by the shared speed limit, stops for pause
// and cancel, checks the SHA-256 (downloading up to three times) and renames
// the partial file over the target in one step. The digest of a download is
// taken from its blocks as they are written (a resumed one reads what its
// partial file holds once), so a finished file is not read back for it.
//
// Progress goes to `progress.tracker` when there is one, else to `emitter` as
// an overall percentage. The "Game file integrity check failed ..." lines go
// to the environment's diagnostics stream.
//
// On success the target holds exactly the file whose digest the entry names.
// Fails with DOWNLOAD_CANCELLED_TEXT unchanged; "Не удалось создать папку
// игры: <error>"; "Не удалось прочитать игровой файл: <error>";
// "Некорректный SHA-256 игрового файла в manifest: <path>";
// "Некорректное имя файла: <target>"; "Не удалось очистить повреждённую
// загрузку: <error>"; "Не удалось создать пустой игровой файл: <error>";
// "Не удалось скачать <path>: <client error>"; "Сервер не поддерживает
// докачку для <path>: ожидается HTTP 206 Partial Content"; "Игровой файл
// недоступен (<path>): <status>"; "Не удалось открыть временный файл:
// <error>"; "Не удалось записать <path>: <error>"; "Сервер вернул слишком
// много данных для <path>"; "Ошибка загрузки <path>: <client error>";
// "Не удалось заменить игровой файл: <error>"; "Не удалось завершить загрузку
// игрового файла: <error>"; "Не удалось проверить файл игры <path>.
// Повторите загрузку позже. Код: CDN_INTEGRITY_MISMATCH"; or the text of a
// failed report or removal. Except after an integrity failure, the partial
// file keeps what was written, so the next call resumes.
Result<void> download_game_file(core::EventEmitter& emitter, net::HttpClient const& client,
    GameManifestFile const& file, std::filesystem::path const& target, DownloadProgress const& progress,
    DownloadEnvironment const& environment = {}, KnownTarget known = KnownTarget::unknown);

} // namespace tervak::game
