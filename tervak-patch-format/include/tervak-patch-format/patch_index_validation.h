#pragma once

#include "base/result.h"
#include "tervak-patch-format/patch_index.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace tervak::patch_format {

// The check of an https address without user name or password: nothing, or
// "Некорректный <label>: <parser's error>" / "<label> должен быть HTTPS URL
// без учётных данных". The net layer's `validate_https_url` is the real one;
// the library takes it as a parameter so that it needs no network code.
using HttpsUrlCheck = Result<void> (*)(std::string_view label, std::string_view url);

// What the check needs of one file of the target game manifest.
struct TargetManifestFile {
    std::string_view path;
    std::uint64_t size = 0;
    std::string_view sha256;
};

// What the check needs of the target game manifest; it borrows the manifest's texts.
struct TargetManifest {
    std::string_view game_version;
    std::vector<TargetManifestFile> files;
};

// A view of any manifest record with `game_version` and `files` of `path`, `size`, `sha256`.
template<class GameManifest>
TargetManifest target_manifest_of(GameManifest const& manifest)
{
    TargetManifest target { manifest.game_version, {} };
    target.files.reserve(manifest.files.size());
    for (auto const& file : manifest.files)
        target.files.push_back({ file.path, file.size, file.sha256 });
    return target;
}

// Checks a read patch index against the update at hand (installed version,
// target manifest) before the patch route may trust it: the transition, the
// package, each volume, each entry, in that order. On success a copy of the
// package descriptor; on failure the first fault's whole text, in the
// system's words ("Patch-index описывает другой переход версий", ...).
// `check_https_url` (never null) judges each volume's URL under the label "URL тома tvpak".
Result<PatchArchiveDescriptor> validate_patch_index(PatchIndex const& index,
    std::string_view installed_version, TargetManifest const& target_manifest, HttpsUrlCheck check_https_url);

} // namespace tervak::patch_format
