/*
 * Checks a patch index against the installed version and the target manifest and hands back a copy
 * of its package description. The header fields come first, then the volumes, then the entries,
 * and TRY returns at the first failure. Volume paths, entry paths and delta paths each have their
 * own set of seen paths, the last two shared by all entries. The manifest is indexed by path once,
 * and entry targets are looked up there.
 */
#include "tervak-patch-format/patch_index_validation.h"

#include "base/ascii_case.h"
#include "tervak-patch-format/safe_relative_path.h"
#include "tervak-patch-format/sha256_hex_check.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tervak::patch_format {

namespace {

// 10000 volumes are accepted and 10001 refused, before the loop over them starts.
constexpr std::size_t max_volume_count = 10000;
constexpr std::string_view delta_algorithm = "xdelta3-vcdiff-3.2.0";

// The paths seen so far, folded to ASCII lower case and without empty or "."
// components: a case-insensitive file system would put two of them in one
// file, and any file system puts "a//b" and "a/./b" where "a/b" is.
class SeenPaths {
public:
    // False when the path was seen before.
    bool insert(std::string_view path)
    {
        // "Data//A.pak" and "data/./a.pak" both become "data/a.pak", so the second insert returns
        // false. Letters outside ASCII keep their case and stay distinct.
        return m_seen.insert(base::to_ascii_lower(normalised_relative_path(path))).second;
    }

private:
    std::unordered_set<std::string> m_seen;
};

// The library's own texts travel further as the failure text.
template<class T>
Result<void> as_text(PatchFormatResult<T> const& checked)
{
    // Turns the typed error into plain text, so that TRY can pass it on from functions that return
    // Result; a value held on success is dropped.
    if (!checked)
        return failure(patch_format_error_text(checked.error()));
    return {};
}

// Every volume but the last must be exactly full, because a byte's volume is found by dividing its
// position by the volume size. With size 100, the volumes 100, 100, 40 pass; 100, 40, 100 fail at
// the second; a last volume of 0 or 101 fails.
Result<void> check_volume_size(ArchiveVolumeDescriptor const& volume, std::uint64_t volume_size, bool last)
{
    bool const fits = volume.size >= 1 && volume.size <= volume_size;
    if (!fits || (!last && volume.size != volume_size))
        return failure("Некорректный размер тома tvpak");
    return {};
}

Result<void> check_volumes(PatchArchiveDescriptor const& archive, HttpsUrlCheck check_https_url)
{
    SeenPaths seen;
    for (std::size_t i = 0; i < archive.volumes.size(); ++i) {
        auto const& volume = archive.volumes[i];
        TRY(as_text(check_safe_relative_path(volume.relative_path)));
        if (!seen.insert(volume.relative_path))
            return failure("Повторяющийся том tvpak: " + volume.relative_path);
        TRY(as_text(check_sha256_hex(volume.sha256)));
        if (!volume.url)
            return failure("Том tvpak не содержит URL");
        TRY(check_https_url("URL тома tvpak", *volume.url));
        TRY(check_volume_size(volume, archive.volume_size, i + 1 == archive.volumes.size()));
    }
    return {};
}

// The manifest's files by path, byte for byte; a path listed twice is found
// as its first file. Built once per check, so a large index against a large
// manifest costs no product of the two.
class ManifestFiles {
public:
    // Keeps views of the paths and pointers into manifest.files, so the manifest must outlive this
    // index and its vector must not change meanwhile.
    explicit ManifestFiles(TargetManifest const& manifest)
    {
        m_by_path.reserve(manifest.files.size());
        for (auto const& file : manifest.files)
            m_by_path.try_emplace(file.path, &file);
    }

    TargetManifestFile const* find(std::string_view path) const
    {
        auto const found = m_by_path.find(path);
        return found == m_by_path.end() ? nullptr : found->second;
    }

private:
    std::unordered_map<std::string_view, TargetManifestFile const*> m_by_path;
};

Result<void> check_target(
    PatchIndexEntry const& entry, FileDescriptor const& target, ManifestFiles const& manifest)
{
    TRY(as_text(check_sha256_hex(target.sha256)));
    // Looked up by the entry's path as written, without normalising: the entry "a//b" does not
    // find the manifest's "a/b".
    auto const* file = manifest.find(entry.path);
    if (!file)
        return failure("Target патча отсутствует в manifest: " + entry.path);
    // The target's own path must repeat the entry's exactly, while its digest may differ from the
    // manifest's in letter case.
    bool const agrees = target.path == entry.path && target.size == file->size
        && sha256_hex_equal(target.sha256, file->sha256);
    if (!agrees)
        return failure("Target патча не совпадает с manifest: " + entry.path);
    return {};
}

Result<void> check_patch(PatchIndexEntry const& entry, PatchDescriptor const& patch, SeenPaths& deltas)
{
    // A delta is accepted on a changed entry only, and the algorithm's text must match in full,
    // version included.
    if (entry.operation != PatchOperation::Changed || patch.algorithm != delta_algorithm)
        return failure("Неподдерживаемый патч для " + entry.path);
    TRY(as_text(check_safe_relative_path(patch.relative_path)));
    // The set spans all entries, so two files cannot share one delta, even when its path is
    // spelled differently.
    if (!deltas.insert(patch.relative_path))
        return failure("Повторяющийся VCDIFF в patch-index: " + patch.relative_path);
    TRY(as_text(check_sha256_hex(patch.sha256)));
    if (patch.size == 0)
        return failure("VCDIFF имеет нулевой размер: " + patch.relative_path);
    return {};
}

Result<void> check_entry(
    PatchIndexEntry const& entry, ManifestFiles const& manifest, SeenPaths& paths, SeenPaths& deltas)
{
    TRY(as_text(check_safe_relative_path(entry.path)));
    if (!paths.insert(entry.path))
        return failure("Повторяющийся путь в patch-index: " + entry.path);
    // The base has no manifest to be compared with here, so only its path and the form of its
    // digest are checked.
    if (entry.base) {
        if (entry.base->path != entry.path)
            return failure("Base path не совпадает с записью: " + entry.path);
        TRY(as_text(check_sha256_hex(entry.base->sha256)));
    }
    // Only a deleted entry may go without a target; a target that is present must agree with the
    // manifest whatever the operation.
    if (entry.target)
        TRY(check_target(entry, *entry.target, manifest));
    else if (entry.operation != PatchOperation::Deleted)
        return failure("У записи отсутствует target: " + entry.path);
    if (entry.patch)
        TRY(check_patch(entry, *entry.patch, deltas));
    return {};
}

} // namespace

Result<PatchArchiveDescriptor> validate_patch_index(PatchIndex const& index,
    std::string_view installed_version, TargetManifest const& target_manifest, HttpsUrlCheck check_https_url)
{
    if (index.schema_version != 2 || index.base_version != installed_version
        || index.target_version != target_manifest.game_version)
        return failure("Patch-index описывает другой переход версий");
    if (!index.archive)
        return failure("Patch-index не содержит tvpak");
    auto archive = *index.archive;
    // An empty volume list has to be refused here, since the loop in check_volumes would pass it
    // without a single check.
    if (archive.format != "7z" || archive.volume_size == 0 || archive.volumes.empty()
        || archive.volumes.size() > max_volume_count)
        return failure("Некорректное описание tvpak");
    TRY(check_volumes(archive, check_https_url));
    // Built after the volume checks, so a faulty package costs no indexing of the manifest.
    ManifestFiles const manifest_files(target_manifest);
    SeenPaths entry_paths;
    SeenPaths delta_paths;
    for (auto const& entry : index.entries)
        TRY(check_entry(entry, manifest_files, entry_paths, delta_paths));
    return archive;
}

} // namespace tervak::patch_format
