/*
 * Puts JSON text in place of a file, either from a finished string or streamed piece by piece.
 * Both ways check the target, take the one lock, make the folder and let the platform layer do the
 * replacement, whose failed step is then turned into the message for the player.
 */
#include "core/atomic_json_file.h"

#include "core/data_folder_ownership.h"
#include "platform/file_operations.h"

#include <mutex>

namespace tervak::core {

namespace {

// One lock for every target: writes are rare and small, and one lock cannot
// miss two spellings of the same path.
std::mutex json_write_mutex;

Result<void> check_target(std::filesystem::path const& target)
{
    if (target.empty() || !target.has_relative_path())
        return failure("Некорректный путь JSON-файла: " + target.string());
    return {};
}

Result<void> make_folder_of(std::filesystem::path const& target, platform::FileSystem& files)
{
    TRY_WITH_PREFIX("Не удалось создать папку состояния: ", create_data_folder(target.parent_path(), files));
    return {};
}

std::filesystem::path temporary_of(std::filesystem::path const& target)
{
    // state.json gives state.tmp, and so would state.bak: targets differing only in extension
    // share a temporary file, which the common lock keeps from mixing.
    auto temporary = target;
    temporary.replace_extension("tmp");
    return temporary;
}

Result<void> replace_failure_text(std::expected<void, platform::ReplaceFailure> const& replaced)
{
    if (replaced)
        return {};
    switch (replaced.error().step) {
    case platform::ReplaceStep::write_temporary:
        return failure("Не удалось записать временный JSON: " + replaced.error().text);
    case platform::ReplaceStep::replace_target:
        return failure(json_replace_error(replaced.error().text));
    // Leaves the switch for the finishing text below.
    case platform::ReplaceStep::finish:
        break;
    }
    return failure(json_finish_error(replaced.error().text));
}

} // namespace

namespace detail {

Result<void> write_streamed_atomically(std::filesystem::path const& target,
    std::function<Result<void>()> const& check, std::function<Result<void>(json::TextOutput&)> const& write,
    platform::FileSystem& files)
{
    // Checked before the lock, so a bad path fails without waiting for another writer.
    TRY(check_target(target));
    std::lock_guard const lock(json_write_mutex);
    TRY(make_folder_of(target, files));
    TRY(check());
    // Run by the replacement with its own sink. A failure of the writer or of finish() is returned
    // to it, so an incomplete text is not reported as written.
    auto const content = [&](platform::FileSystem::WritePiece const& write_piece) -> Result<void> {
        json::TextOutput out(write_piece);
        TRY(write(out));
        return out.finish();
    };
    return replace_failure_text(
        platform::replace_file_atomically(files, target, temporary_of(target), content));
}

} // namespace detail

Result<void> write_json_text_atomically(
    std::filesystem::path const& target, std::string_view pretty_text, platform::FileSystem& files)
{
    TRY(check_target(target));
    std::lock_guard const lock(json_write_mutex);
    TRY(make_folder_of(target, files));
    return replace_failure_text(
        platform::replace_file_atomically(files, target, temporary_of(target), pretty_text));
}

std::string json_replace_error(std::string_view file_error)
{
    return "Не удалось заменить JSON: " + std::string(file_error);
}

std::string json_finish_error(std::string_view file_error)
{
    return "Не удалось завершить запись JSON: " + std::string(file_error);
}

} // namespace tervak::core
