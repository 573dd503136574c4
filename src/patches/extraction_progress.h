#pragma once

#include "base/result.h"
#include "patches/package_extraction.h"

#include <cstdint>
#include <string_view>

// The "extracting" events of one package extraction, all of stage "files".
// Each sends nothing when the extraction reports no progress, and fails with
// the text of `emit_progress`.
namespace tervak::patches {

// "Распаковка пакета обновления" at 0 of the total.
Result<void> report_extraction_start(ExtractionContext const& context);

// "Распаковка пакета обновления: <relativePath>", at most 99 %.
Result<void> report_extraction_writing(ExtractionContext const& context, std::string_view relative_path);

// "Пакет обновления распакован" at 100 %, then the indeterminate
// "Проверка распакованного пакета обновления".
Result<void> report_extraction_written(ExtractionContext const& context);

// "Проверен файл пакета: <relativePath>" with the bytes verified so far.
Result<void> report_delta_verified(
    ExtractionContext const& context, std::uint64_t verified_bytes, std::string_view relative_path);

} // namespace tervak::patches
