#pragma once

#include "base/result.h"
#include "core/event_emitter.h"
#include "game/progress_payload.h"
#include "game/wait_timing.h"
#include "patches/patch_route.h"
#include "patches/seven_zip_reader.h"
#include "platform/file_system.h"
#include "tervak-patch-format/patch_index.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Unpacking a downloaded `tvpak` package: exactly the VCDIFF files the patch
// index announces come out, each under the path the index gives, with its
// announced size and SHA-256. No archive entry is trusted by its own name.
namespace tervak::patches {

// Where the progress of one extraction goes. Progress is reported only when
// both the emitter and the workflow are given.
struct ExtractionReporting {
    std::shared_ptr<core::EventEmitter> emitter {};
    std::optional<game::ProgressWorkflow> workflow {};
    // Spaces the writing events; must outlive the extraction.
    game::MonotonicClock const* clock = &game::system_monotonic_clock();
};

// What the per-entry step shares during one extraction.
struct ExtractionContext {
    // The announced deltas by their `relativePath` with A to Z folded to lower case.
    std::map<std::string, patch_format::PatchDescriptor> expected;
    // The lower-cased names of the entries accepted so far.
    std::set<std::string> seen;
    std::filesystem::path extraction_dir;
    // Every folder made and every delta's size read goes through it.
    platform::FileSystem* files = &platform::system_file_system();
    // Bytes written over all entries, stopping at 2^64 - 1.
    std::uint64_t extracted_bytes = 0;
    game::MonotonicInstant last_progress_at {};
    ExtractionReporting reporting;
    // The sum of the announced delta sizes.
    std::uint64_t total_bytes = 0;
    // A progress event that could not be sent; it ends the extraction with
    // its own text.
    std::optional<std::string> event_failure;
    // The copy buffer, 1 MiB, reused for every entry.
    std::vector<std::byte> buffer;
};

// Checks one archive entry against the announced deltas and writes its bytes
// to the extraction folder under the index's `relativePath`, at most the
// announced size plus one byte, DOWNLOAD_CANCELLED looked at before every
// read. Fails with "unsafe relative path: <name>", "unexpected tvpak
// directory: <name without its final "/">", "unexpected tvpak entry:
// <name>", "invalid or duplicate tvpak entry: <name>", "tvpak entry size
// mismatch: <name>", DOWNLOAD_CANCELLED_TEXT, the archive reader's text, or
// the system's error of creating, opening or writing.
Result<void> extract_patch_entry(
    ExtractionContext& context, ArchiveEntry const& entry, ArchiveEntryReader& reader);

// Unpacks the package of `route` (its volume files in the order of the
// index's volumes) into `extraction_dir` and proves every announced delta of
// the index, planned or not: present, of its size and its SHA-256. Files
// written stay in the folder whatever the outcome. Fails with
// "Не удалось создать каталог VCDIFF: <error>", "unsafe relative path:
// <path>", "Patch-index содержит повторяющийся VCDIFF", "Не удалось открыть
// тома tvpak: <error>", "Не удалось распаковать tvpak: <description>" (an
// unreadable archive or a refused entry; a cancel arrives here too),
// "В tvpak отсутствуют заявленные VCDIFF", "Некорректный размер VCDIFF:
// <path>", the text of `verify_game_file_checksum`, or the text of
// `emit_progress`.
Result<void> extract_patch_package(PatchRoute const& route, std::vector<std::filesystem::path> volume_files,
    std::filesystem::path const& extraction_dir, ExtractionReporting reporting = {},
    platform::FileSystem& files = platform::system_file_system());

// `extract_patch_package` as a job of its own thread that owns the route,
// the volume paths, the folder and the emitter. A job that does not end
// normally fails with "Не удалось запустить распаковку tvpak: " and the job's
// failure.
Result<void> package_extraction_job(PatchRoute route, std::vector<std::filesystem::path> volume_files,
    std::filesystem::path extraction_dir, ExtractionReporting reporting = {},
    platform::FileSystem& files = platform::system_file_system());

} // namespace tervak::patches
