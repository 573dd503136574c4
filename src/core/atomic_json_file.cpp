#include "core/atomic_json_file.h"

#include "platform/file_operations.h"

#include <mutex>

namespace tervak::core {

namespace {

// One lock for every target: writes are rare and small, and one lock cannot
// miss two spellings of the same path.
std::mutex json_write_mutex;

} // namespace

namespace detail {

Result<void> write_serialised_atomically(std::filesystem::path const& target,
    std::function<Result<std::string>()> const& serialise, platform::FileSystem& files)
{
    if (target.empty() || !target.has_relative_path())
        return failure("Некорректный путь JSON-файла: " + target.string());
    std::lock_guard const lock(json_write_mutex);
    TRY_WITH_PREFIX(
        "Не удалось создать папку состояния: ", files.create_private_directories(target.parent_path()));
    auto const text = TRY(serialise());
    auto temporary = target;
    temporary.replace_extension("tmp");
    auto const replaced = platform::replace_file_atomically(files, target, temporary, text);
    if (replaced)
        return {};
    switch (replaced.error().step) {
    case platform::ReplaceStep::write_temporary:
        return failure("Не удалось записать временный JSON: " + replaced.error().text);
    case platform::ReplaceStep::replace_target:
        return failure(json_replace_error(replaced.error().text));
    case platform::ReplaceStep::finish:
        break;
    }
    return failure(json_finish_error(replaced.error().text));
}

} // namespace detail

Result<void> write_json_text_atomically(
    std::filesystem::path const& target, std::string_view pretty_text, platform::FileSystem& files)
{
    return detail::write_serialised_atomically(
        target, [&]() -> Result<std::string> { return std::string(pretty_text); }, files);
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
