#pragma once

#include "base/result.h"
#include "core/launcher_config.h"
#include "net/http_client.h"
#include "json/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace tervak::self_management {

// The largest launcher update manifest body read: four short values and the
// release notes, far below it. A larger or endless body is refused as it
// arrives, never held whole.
inline constexpr std::uint64_t launcher_update_manifest_body_limit = 1024 * 1024;

// The launcher update manifest: the version offered and the file that
// installs it. Every value is kept as received, untrimmed.
struct LauncherUpdateManifest {
    std::string launcher_version;
    std::string download_url;
    std::string installer_sha256; // 64 hexadecimal digits, possibly with white space around them
    std::optional<std::string> notes;

    bool operator==(LauncherUpdateManifest const&) const = default;
};

constexpr auto json_record(std::type_identity<LauncherUpdateManifest>)
{
    using namespace tervak::json;
    using M = LauncherUpdateManifest;
    return describe_record<M>("LauncherUpdateManifest", field("launcherVersion", &M::launcher_version),
        field("downloadUrl", &M::download_url), field("installerSha256", &M::installer_sha256),
        field("notes", &M::notes));
}

// Reads a manifest body: one JSON object, unknown keys skipped, a repeated
// key, a missing required key or a value of another type refused. Fails with
// the JSON reader's text.
Result<LauncherUpdateManifest> parse_launcher_update_manifest(std::string_view body);

// The one form check: installerSha256, white space removed at both ends, is
// 64 ASCII hexadecimal digits. Fails with "Invalid launcher update manifest:
// installerSha256 must contain exactly 64 hexadecimal characters".
Result<void> check_installer_sha256(LauncherUpdateManifest const& manifest);

// The digest as the download compares it: without the white space at its ends,
// which the form check already ignored.
std::string_view expected_installer_digest(LauncherUpdateManifest const& manifest);

// The manifest address from its three layers, the first that gives a value
// winning: the variable's value, the configuration's launcherUpdateManifestUrl,
// the built-in address. A blank value gives nothing; a given one is used untrimmed.
std::string choose_launcher_update_manifest_url(
    std::optional<std::string> const& environment_value, std::optional<core::LauncherConfig> const& config);

// choose_launcher_update_manifest_url over TERVAK_LAUNCHER_MANIFEST_URL and the
// data folder's launcher-config.json, both read anew. Never fails.
std::string launcher_update_manifest_url();

// GETs the manifest over https (redirects too, since the installer's digest
// comes from this document), reads and checks it. Fails with "Не удалось
// получить manifest лаунчера: <client text>", "Manifest лаунчера недоступен:
// <status text>" (for a 4xx or 5xx status, whatever its body), "Некорректный
// manifest лаунчера: <reader or client text>" (a body past
// launcher_update_manifest_body_limit included) or the form check's text.
// Writes the debug-QA network line for every response whose body it read; a
// refused status writes none.
Result<LauncherUpdateManifest> fetch_launcher_update_manifest(
    std::string const& url, net::HttpClientOptions const& client = {});

} // namespace tervak::self_management
