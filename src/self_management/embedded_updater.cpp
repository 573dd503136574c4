/*
 * Puts the updater program into a data folder, doing the work only when the file there does not
 * already match the image's digest. A new copy is written under a temporary name, synced, verified
 * and made runnable before the rename gives it its final name, so a failure in those steps leaves
 * the old file alone.
 */
#include "self_management/embedded_updater.h"

#include "core/data_folder_ownership.h"
#include "game/file_integrity.h"
#include "platform/current_process.h"
#include "platform/executable_bit.h"
#include "platform/file_system.h"

namespace tervak::self_management {

namespace {

bool holds_image(std::filesystem::path const& path, ProgramImage const& image)
{
    // A missing file or a directory counts as no match without being hashed; a link is judged by
    // its target.
    auto const status = platform::system_file_system().status(path, platform::LinkHandling::follow);
    return status && status->type != platform::FileType::not_found
        && status->type != platform::FileType::directory && game::verify_file_sha256(path, image.sha256);
}

// Only a view: the image's bytes must outlive its use.
std::string_view as_text(std::span<std::byte const> bytes)
{
    return { reinterpret_cast<char const*>(bytes.data()), bytes.size() };
}

} // namespace

Result<std::filesystem::path> extract_embedded_updater(
    std::filesystem::path const& folder, ProgramImage const& image)
{
    auto& files = platform::system_file_system();
    // The folder is a launcher data folder, which holds the state: its owner's only.
    TRY_WITH_PREFIX("Unable to create updater directory: ", core::create_data_folder(folder, files));
    auto const updater = folder / updater_file_name;
    if (holds_image(updater, image))
        return updater;

    // The process id keeps two launchers that extract at once out of each other's temporary file.
    auto const temporary
        = folder / ("TervakUpdater." + std::to_string(platform::current_process_id()) + ".part");
    auto const discard = [&](std::string text) -> Result<std::filesystem::path> {
        (void)files.remove_file(temporary);
        return failure(std::move(text));
    };
    // Written anew and renamed, never rewritten in place: a running updater's
    // file cannot be written (ETXTBSY), and nobody may see half a program.
    if (auto written = files.write_file(temporary, as_text(image.bytes), platform::Durability::synced);
        !written)
        return discard("Unable to extract embedded updater: " + written.error());
    if (auto verified = game::verify_file_sha256(temporary, image.sha256); !verified)
        return discard(verified.error());
    if (auto runnable = platform::make_program_file(temporary); !runnable)
        return discard("Unable to extract embedded updater: " + runnable.error());
    (void)files.remove_file(updater);
    // The removal's own result is ignored; the rename alone decides success.
    if (auto renamed = files.rename(temporary, updater); !renamed)
        return discard("Unable to activate embedded updater: " + renamed.error());
    return updater;
}

} // namespace tervak::self_management
