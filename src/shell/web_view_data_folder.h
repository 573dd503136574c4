#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>

namespace tervak::shell {

// Where the web view keeps its storage, cookies and caches.
struct WebViewDataFolders {
    std::filesystem::path data;
    std::filesystem::path cache;
};

// The folder "webview" of the data folder, created with its parents, once
// "state.json" exists there; none before (a start before first-run setup has
// written the state), when the per-user default applies. Fails with "Unable
// to create web view data folder <path>: <cause>".
Result<std::optional<std::filesystem::path>> prepare_web_view_data_folder(
    std::filesystem::path const& data_dir);

// The web view's folders: `own` for both when given, else the per-user
// default named by the application identifier under the user's data and
// cache folders. Fails when there is no home to put the default in.
Result<WebViewDataFolders> web_view_data_folders(
    std::optional<std::filesystem::path> const& own, std::string_view identifier);

} // namespace tervak::shell
