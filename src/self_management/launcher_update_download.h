#pragma once

#include "base/result.h"
#include "game/wait_timing.h"
#include "net/http_client.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace tervak::self_management {

// How the new launcher's file is fetched: the client (a test's own
// certificate authority), its two time limits, and the sleep between attempts.
struct LauncherDownloadSettings {
    net::HttpClientOptions client {};
    std::chrono::milliseconds connect_timeout { 15'000 };
    std::chrono::milliseconds total_timeout { 600'000 };
    game::Sleeper* sleeper = &game::system_sleeper();
};

// The temporary file of attempt n beside the destination:
// ".<destination name>.<n>.part".
std::filesystem::path launcher_download_temporary_path(
    std::filesystem::path const& destination, unsigned attempt);

// Downloads `url` to `destination` in at most six attempts, 1 to 5 s apart,
// the body going to a temporary file piece by piece, checked against
// `expected`, given mode 0755 and renamed into place. Retried: no response,
// 404, 408, 429, 5xx and a broken body; everything else ends it at once.
// Fails with "Unable to determine update download folder", "Unable to create
// update download folder: <cause>", "Unable to configure update download:
// <text>" or "Unable to download launcher update: " and the last attempt's
// text ("Network error: ...", "HTTP 503 Service Unavailable", "Checksum
// архива не совпадает: ..." and the others of the file steps). A failed
// attempt's temporary file is deleted.
Result<void> download_launcher_update(std::string const& url, std::string_view expected,
    std::filesystem::path const& destination, LauncherDownloadSettings const& settings = {});

} // namespace tervak::self_management
