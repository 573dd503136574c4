#include "patches/patch_plan.h"

#include "base/saturating.h"
#include "game/download_flags.h"
#include "game/manifest_file_path.h"
#include "patches/blocking_job.h"

#include <system_error>

namespace tervak::patches {

namespace {

bool carries_a_delta(patch_format::PatchIndexEntry const& entry)
{
    return entry.base && entry.target && entry.patch;
}

// Whether the installed file is the base the delta was made from, as far as
// its size tells: a wrong file of the right size is caught later, when the
// rebuilt file fails its SHA-256 check.
bool installed_file_has_size(std::filesystem::path const& file, std::uint64_t base_size)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return false;
    auto const size = std::filesystem::file_size(file, error);
    return (error ? 0 : size) == base_size;
}

} // namespace

Result<PatchPlan> build_patch_plan(
    patch_format::PatchIndex const& index, std::filesystem::path const& game_folder)
{
    PatchPlan plan;
    for (auto const& entry : index.entries) {
        if (game::DOWNLOAD_CANCELLED.load())
            return failure(game::DOWNLOAD_CANCELLED_TEXT);
        if (!carries_a_delta(entry))
            continue;
        auto const installed = TRY(game::resolve_manifest_file_path(game_folder, entry.path));
        if (!installed_file_has_size(installed, entry.base->size))
            continue;
        plan.entries.push_back(entry);
        plan.target_bytes = base::saturating_add(plan.target_bytes, entry.target->size);
    }
    return plan;
}

Result<PatchPlan> patch_plan_job(patch_format::PatchIndex index, std::filesystem::path game_folder)
{
    return run_blocking_job<PatchPlan>("Не удалось подготовить список файлов для патча: ",
        [index = std::move(index), game_folder = std::move(game_folder)] {
            return build_patch_plan(index, game_folder);
        });
}

} // namespace tervak::patches
