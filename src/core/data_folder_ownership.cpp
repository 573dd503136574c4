#include "core/data_folder_ownership.h"

#include "base/decimal_text.h"
#include "core/debqa_log.h"
#include "core/launcher_config.h"
#include "core/persisted_state.h"
#include "core/text_file.h"
#include "json/record.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <tuple>

namespace tervak::core {

namespace {

constexpr std::string_view mark_text = "The Tervak launcher made this folder for its own files.\n";

// A record of the launcher is a few kilobytes; a larger file of that name is
// someone else's and is not read through at every start.
constexpr std::uint64_t largest_record_bytes = 1024 * 1024;

// The files the launcher writes into its data folder (the updater's record of
// an update under way among them), and the temporary files of its atomic
// writes, which a cut-off write leaves behind. The updater's names are spelt
// here again: the updater's library, which defines them, builds on this one.
constexpr std::array<std::string_view, 15> own_file_names { "state.json", "state.tmp",
    launcher_config_file_name, "launcher-config.tmp", "installed-game-manifest.json",
    "installed-game-manifest.tmp", "game-update-transaction.json", "game-update-transaction.tmp",
    debqa_network_log_name, debqa_sensitive_log_name, "TervakUpdater.exe", "launcher-update.json",
    "launcher-update.tmp", "auth-token", data_folder_mark_name };

// Folders that only the launcher fills: the web view's data and the Wine prefix.
constexpr std::array<std::string_view, 2> own_folder_names { "webview", "wine-prefix" };

constexpr std::string_view downloads_folder_name = "downloads";

// What a web view keeps in its data folder: WebView2's one folder (older
// releases), the folders of WebKitGTK, old and new, and the cache folder the
// launcher gives it there.
constexpr std::array<std::string_view, 10> web_view_entry_names { "EBWebView", "cache", "storage",
    "mediakeys", "localstorage", "databases", "serviceworkers", "deviceidhashsalts", "itp",
    "resourceloadstatistics" };

// `prefix`, a process id, `suffix`.
bool is_numbered(std::string_view name, std::string_view prefix, std::string_view suffix)
{
    if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return false;
    return base::process_id_text(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()))
        .has_value();
}

bool is_own_file_name(std::string_view name)
{
    return std::ranges::find(own_file_names, name) != own_file_names.end()
        || is_numbered(name, "TervakUpdater.", ".part") || is_numbered(name, "update-confirmed-", ".marker")
        || is_numbered(name, "update-confirmed-", ".part");
}

// The launcher's own update installers with their attempts' temporary files
// (".", the installer's name, ".", the attempt, ".part"), and the DirectX web
// installer with its partial download.
bool is_own_download_name(std::string_view name)
{
    constexpr std::string_view setup_prefix = "tervak-launcher-setup-";
    if (name.starts_with(setup_prefix) || name == "dxwebsetup.exe" || name == "dxwebsetup.exe.partial")
        return true;
    if (!name.starts_with('.') || !name.ends_with(".part"))
        return false;
    auto const attempt_of = name.substr(1);
    return attempt_of.starts_with(setup_prefix) || attempt_of.starts_with("launcher-update.");
}

bool is_web_view_entry_name(std::string_view name)
{
    return std::ranges::find(web_view_entry_names, name) != web_view_entry_names.end();
}

template<json::DescribedRecord Record>
bool is_key_of(std::string const& key)
{
    return std::apply([&](auto const&... field) { return ((field.name == key) || ...); },
        json::record_description<Record>.fields);
}

// The text reads as the record and is an object holding at least one of its
// keys: "{}" or another program's settings read as a record of defaults, but
// say nothing of being the launcher's.
template<json::DescribedRecord Record, class Parse>
bool reads_as_own_record(std::string const& text, Parse const& parse)
{
    if (!parse(text))
        return false;
    auto const document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object())
        return false;
    return std::ranges::any_of(
        document.items(), [](auto const& item) { return is_key_of<Record>(item.key()); });
}

bool is_own_record_file(std::string_view name, std::filesystem::path const& path, platform::FileSystem& files)
{
    auto const status = files.status(path, platform::LinkHandling::follow);
    if (!status || status->type != platform::FileType::regular || status->size > largest_record_bytes)
        return false;
    auto const text = read_text_file(path, files);
    if (!text)
        return false;
    if (name == "state.json")
        return reads_as_own_record<PersistedState>(*text, parse_persisted_state);
    return reads_as_own_record<LauncherConfig>(*text, parse_launcher_config_text);
}

// A folder that holds something, and only entries that `is_own` names.
template<class IsOwn>
bool holds_only(std::filesystem::path const& folder, platform::FileSystem& files, IsOwn const& is_own)
{
    auto const status = files.status(folder, platform::LinkHandling::follow);
    if (!status || status->type != platform::FileType::directory)
        return false;
    auto const entries = files.list_folder(folder);
    return entries && !entries->empty()
        && std::ranges::all_of(*entries, [&](auto const& entry) { return is_own(entry.name); });
}

// The mark counts only as the launcher writes it: a regular file of the
// player's, of one name, holding the mark's text. In a folder that others
// may write into, anyone can put a file of that name there, or a link to
// one of the player's files.
bool is_marked(std::filesystem::path const& folder, platform::FileSystem& files)
{
    auto const mark = folder / data_folder_mark_name;
    auto const status = files.status(mark, platform::LinkHandling::no_follow);
    if (!status || status->type != platform::FileType::regular || !status->owned_by_user
        || status->link_count != 1 || status->size != mark_text.size())
        return false;
    auto const text = files.read_file(mark);
    return text && *text == mark_text;
}

// The launcher's downloads go; the folder too once nothing else is left.
void remove_own_downloads(std::filesystem::path const& folder, platform::FileSystem& files)
{
    auto const entries = files.list_folder(folder);
    if (!entries)
        return;
    for (auto const& entry : *entries)
        if (is_own_download_name(entry.name))
            (void)files.remove_file(folder / entry.name);
    (void)files.remove_folder(folder);
}

void remove_own_entry(
    std::filesystem::path const& folder, platform::FolderEntry const& entry, platform::FileSystem& files)
{
    auto const path = folder / entry.name;
    // Removed as a file: a folder of the player's under such a name stays.
    if (is_own_file_name(entry.name))
        (void)files.remove_file(path);
    else if (std::ranges::find(own_folder_names, entry.name) != own_folder_names.end())
        (void)files.remove_tree(path);
    else if (entry.name == downloads_folder_name && entry.type == platform::FileType::directory)
        remove_own_downloads(path, files);
}

} // namespace

Result<void> create_data_folder(std::filesystem::path const& folder, platform::FileSystem& files)
{
    auto const before = files.status(folder, platform::LinkHandling::no_follow);
    bool const absent = before && before->type == platform::FileType::not_found;
    TRY(files.create_private_directories(folder));
    if (absent)
        (void)files.write_file(folder / data_folder_mark_name, mark_text, platform::Durability::buffered);
    return {};
}

bool is_own_legacy_entry(
    std::string_view name, std::filesystem::path const& path, platform::FileSystem& files)
{
    if (name == "state.json" || name == launcher_config_file_name)
        return is_own_record_file(name, path, files);
    if (name == downloads_folder_name)
        return holds_only(path, files, is_own_download_name);
    if (name == "webview")
        return holds_only(path, files, is_web_view_entry_name);
    return false;
}

void remove_data_folder(std::filesystem::path const& folder, platform::FileSystem& files)
{
    if (is_marked(folder, files)) {
        (void)files.remove_tree(folder);
        return;
    }
    auto const entries = files.list_folder(folder);
    if (!entries)
        return;
    for (auto const& entry : *entries)
        remove_own_entry(folder, entry, files);
    (void)files.remove_folder(folder);
}

} // namespace tervak::core
