#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// Packages made at test time with Debian's archivers: 7zz for real multi-volume
// LZMA2 packages, bsdtar (libarchive's writer) for hostile ones, since it
// renames entries freely with -s.
namespace tervak::test {

// File name (UTF-8, "/" between folders) to bytes.
using PackageFiles = std::map<std::string, std::string>;

// Writes `files` under `folder`/"source" and packs them with
// `7zz a -t7z -m0=lzma2 -v<volume_kib>k` (in that folder, so the names are
// stored as given); answers the volume files in order. `extra` goes to 7zz
// before the names (e.g. "-psecret", "-mhe=on"). Throws when 7zz fails.
std::vector<std::filesystem::path> make_seven_zip_volumes(std::filesystem::path const& folder,
    PackageFiles const& files, unsigned volume_kib, std::vector<std::string> const& extra = {});

// Writes `files` under `folder`/"source" (a name ending in "/" makes a folder)
// and packs them with `bsdtar --format 7zip` in the order given by `order`,
// renaming with each of `substitutions` (bsdtar -s patterns); answers the
// archive file. Throws when bsdtar fails.
std::filesystem::path make_bsdtar_package(std::filesystem::path const& folder, PackageFiles const& files,
    std::vector<std::string> const& order, std::vector<std::string> const& substitutions = {});

// Every regular file below `folder`, as paths relative to it.
std::vector<std::string> files_below(std::filesystem::path const& folder);

} // namespace tervak::test
