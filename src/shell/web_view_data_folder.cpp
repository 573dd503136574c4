/*
 * Settles where the web view stores its data: a private folder under the given data folder once
 * state exists there, or per-user defaults kept apart by identifier.
 */
#include "shell/web_view_data_folder.h"

#include "platform/file_system.h"
#include "platform/user_folders.h"

#include <system_error>

namespace tervak::shell {

Result<std::optional<std::filesystem::path>> prepare_web_view_data_folder(
    std::filesystem::path const& data_dir)
{
    std::error_code error;
    // With the error code passed in, a failed check does not throw: it counts as no state file,
    // and no folder is created.
    if (!std::filesystem::is_regular_file(data_dir / "state.json", error))
        return std::optional<std::filesystem::path>();
    auto folder = data_dir / "webview";
    // What the web view stores (cookies, the analytics frame's storage) is
    // for this user alone, as the rest of the data folder is.
    if (auto created = platform::system_file_system().create_private_directories(folder); !created)
        return failure("Unable to create web view data folder " + folder.string() + ": " + created.error());
    return std::optional<std::filesystem::path>(std::move(folder));
}

Result<WebViewDataFolders> web_view_data_folders(
    std::optional<std::filesystem::path> const& own, std::string_view identifier)
{
    // An `own` of /a gives /a for data and /a/cache for the cache, without looking up the user's
    // folders.
    if (own)
        return WebViewDataFolders { .data = *own, .cache = *own / "cache" };
    auto const data = platform::user_data_dir();
    auto const cache = platform::user_cache_dir();
    // Both bases are needed, so one missing fails the call.
    if (!data || !cache)
        return failure("Unable to determine the web view's default data folder: HOME is not set");
    return WebViewDataFolders { .data = *data / identifier, .cache = *cache / identifier };
}

} // namespace tervak::shell
