/*
 * Builds a small installed game together with the target manifest and patch index that would
 * update it. One table of files drives everything: the loop writes the old bytes to disk and lists
 * the new ones in the manifest, then the index entries take their target sizes and digests from
 * there. No delta or volume is written; those are described only by sizes, names and invented
 * digests.
 */
#include "patches/update_fixture.h"

#include "core/sha256_hex.h"
#include "support/fixture_files.h"
#include "json/write.h"

#include <stdexcept>

namespace tervak::test {

namespace {

using patch_format::PatchIndexEntry;
using patch_format::PatchOperation;

// The same seed gives the same digest each time, so a test can compare entries without there being
// any file behind them.
std::string made_up_digest(std::string const& seed) { return core::sha256_hex(seed); }

template<class Record>
std::string compact(Record const& record)
{
    auto const value = json::write_value(record);
    if (!value)
        throw std::runtime_error(value.error());
    return json::to_compact(*value);
}

struct VersionedFile {
    std::string path;
    std::string old_bytes; // empty: not installed
    std::string new_bytes;
};

} // namespace

PatchIndexEntry changed_entry(std::string const& path, std::uint64_t base_size, std::uint64_t target_size,
    std::string const& delta_path, std::uint64_t delta_size)
{
    // The prefixes "base", "target" and "delta" keep the three digests of one path different from
    // each other.
    return PatchIndexEntry {
        .path = path,
        .operation = PatchOperation::Changed,
        .base = patch_format::FileDescriptor { path, base_size, made_up_digest("base " + path) },
        .target = patch_format::FileDescriptor { path, target_size, made_up_digest("target " + path) },
        .patch = patch_format::PatchDescriptor { "xdelta3-vcdiff-3.2.0", delta_path, std::nullopt, delta_size,
            made_up_digest("delta " + path) },
        .fallback_reason = std::nullopt,
    };
}

GeneratedUpdate generate_update(std::filesystem::path const& game_folder, std::string const& volume_url_base,
    std::uint64_t volume_size, std::size_t volume_count, std::uint64_t last_volume)
{
    using tervak::test::patterned_bytes;
    // The entries below refer to these files by position, so a new file belongs at the end. The
    // last one has no old bytes on disk, yet is indexed as changed.
    std::vector<VersionedFile> const files {
        { "Tervak/Content/Paks/a.pak", patterned_bytes(5000, 11), patterned_bytes(6000, 12) },
        { "Tervak/Binaries/Win64/b.dll", patterned_bytes(2000, 13), patterned_bytes(2500, 14) },
        { "Tervak/c.txt", "same text", "same text" },
        { "Tervak/new.bin", "", patterned_bytes(700, 15) },
        { "Tervak/gone.dat", "", patterned_bytes(450, 16) },
    };
    GeneratedUpdate update { game_folder, {}, {} };
    update.target.game_version = "2";
    update.index.schema_version = 2;
    update.index.base_version = "1";
    update.index.target_version = "2";
    for (auto const& file : files) {
        if (!file.old_bytes.empty())
            tervak::test::write_fixture_file(game_folder, file.path, file.old_bytes);
        auto const new_digest = core::sha256_hex(file.new_bytes);
        update.target.files.push_back({ file.path, "https://cdn.invalid/" + file.path, file.new_bytes.size(),
            new_digest, std::nullopt });
    }

    // The base size is passed in because file 4 has no old bytes to measure. Only the target
    // digest is replaced by the real one; the digests of base and delta stay invented.
    auto delta = [&](std::size_t file, std::uint64_t base_size, std::uint64_t delta_size) {
        auto entry = changed_entry(files[file].path, base_size, files[file].new_bytes.size(),
            "deltas/" + std::to_string(file) + ".vcdiff", delta_size);
        entry.target->sha256 = update.target.files[file].sha256;
        update.index.entries.push_back(std::move(entry));
    };
    delta(0, 5000, 300);
    delta(1, 2000, 200);
    patch_format::FileDescriptor const same { files[2].path, files[2].new_bytes.size(),
        update.target.files[2].sha256 };
    update.index.entries.push_back(
        { files[2].path, PatchOperation::Unchanged, same, same, std::nullopt, std::nullopt });
    update.index.entries.push_back({ files[3].path, PatchOperation::Added, std::nullopt,
        patch_format::FileDescriptor {
            files[3].path, files[3].new_bytes.size(), update.target.files[3].sha256 },
        std::nullopt, std::nullopt });
    delta(4, 400, 50);

    patch_format::PatchArchiveDescriptor archive { "7z", "tvpak", volume_size, {} };
    // Names count from 1. With three volumes of 100 bytes and a last one of 40, v1 and v2 get 100
    // and v3 gets 40; a single volume gets the last size.
    for (std::size_t i = 0; i < volume_count; ++i) {
        auto const name = "v" + std::to_string(i + 1) + ".tvpak";
        archive.volumes.push_back({ name, volume_url_base + "/" + name,
            i + 1 == volume_count ? last_volume : volume_size, made_up_digest(name) });
    }
    update.index.archive = std::move(archive);
    return update;
}

std::vector<std::string> entry_paths(std::vector<patch_format::PatchIndexEntry> const& entries)
{
    std::vector<std::string> paths;
    for (auto const& entry : entries)
        paths.push_back(entry.path);
    return paths;
}

std::string index_document(patch_format::PatchIndex const& index) { return compact(index); }

std::string catalog_document(patch_format::PatchCatalog const& catalog) { return compact(catalog); }

} // namespace tervak::test
