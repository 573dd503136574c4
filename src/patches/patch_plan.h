#pragma once

#include "base/result.h"
#include "tervak-patch-format/patch_index.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tervak::patches {

// The entries of a checked patch index whose delta can be applied to the
// installed game, and the bytes their targets add up to.
struct PatchPlan {
    // Deep copies of the kept entries, in the order of the index.
    std::vector<patch_format::PatchIndexEntry> entries;
    // The sum of the kept targets' sizes, stopping at 2^64 - 1.
    std::uint64_t target_bytes = 0;

    bool operator==(PatchPlan const&) const = default;
};

// Keeps each entry with a base, a target and a patch whose installed file
// (the entry's path below `game_folder`) is a regular file of exactly the
// base size; a size that cannot be read counts as 0. Reads sizes only, opens
// and changes nothing. DOWNLOAD_CANCELLED is looked at before every entry.
// Fails with DOWNLOAD_CANCELLED_TEXT unchanged, or with the text of
// `resolve_manifest_file_path` ("Некорректный путь файла в manifest: <path>").
Result<PatchPlan> build_patch_plan(
    patch_format::PatchIndex const& index, std::filesystem::path const& game_folder);

// `build_patch_plan` as a job of its own thread, owning the index copy and the
// folder it reads. A job that does not end normally fails with
// "Не удалось подготовить список файлов для патча: " and the job's failure.
Result<PatchPlan> patch_plan_job(patch_format::PatchIndex index, std::filesystem::path game_folder);

} // namespace tervak::patches
