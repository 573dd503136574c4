/*
 * Generates two file trees from seeded patterns and derives the rest of an update from those
 * bytes: published files, manifests, deltas, index and package volumes. Sizes and digests
 * therefore agree unless damage is asked for. The order of the steps matters, because an index
 * entry needs its finished delta and the archive descriptor needs the finished volumes. The other
 * functions turn the result into a route, install a tree, or reduce folders and trees to digest
 * maps that compare directly.
 */
#include "patches/delta_update_fixture.h"

#include "core/sha256_hex.h"
#include "patches/package_fixture.h"
#include "patches/tool_fixture.h"
#include "support/fixture_files.h"

namespace tervak::test {

namespace {

using tervak::test::patterned_bytes;
using tervak::test::read_whole_file;
using tervak::test::write_fixture_file;

// A new version of `bytes` with a block of `size` bytes replaced at `offset`.
std::string edited(std::string bytes, std::size_t offset, std::size_t size, std::uint32_t seed)
{
    // The block is replaced by one of equal size, so the length stays the same. An offset beyond
    // the end makes replace throw std::out_of_range.
    bytes.replace(offset, size, patterned_bytes(size, seed));
    return bytes;
}

patch_format::FileDescriptor descriptor_of(std::string const& path, std::string const& bytes)
{
    return { path, bytes.size(), core::sha256_hex(bytes) };
}

game::GameManifest manifest_of(std::string const& version, GameTree const& tree,
    std::function<std::string(std::string const&)> const& url)
{
    game::GameManifest manifest;
    manifest.game_version = version;
    manifest.executable = delta_update_executable;
    // The tree is a map, so the manifest lists its files in path order. The URL path, such as
    // "/v2/Tervak/new.bin", has to mirror the folder the file is published in.
    for (auto const& [path, bytes] : tree)
        manifest.files.push_back({ .path = path,
            .url = url("/v" + version + "/" + path),
            .size = bytes.size(),
            .sha256 = core::sha256_hex(bytes),
            .chunk_size = std::nullopt });
    return manifest;
}

} // namespace

DeltaUpdate publish_delta_update(std::filesystem::path const& cdn_root,
    std::function<std::string(std::string const&)> const& url, std::filesystem::path const& work,
    unsigned volume_kib, PackageDamage const& damage)
{
    DeltaUpdate update;
    auto const a = patterned_bytes(600'000, 1);
    auto const b = patterned_bytes(300'000, 2);
    auto const c = patterned_bytes(200'000, 3);
    update.v1 = { { delta_update_executable, patterned_bytes(3000, 4) }, { "Tervak/Content/Paks/a.pak", a },
        { "Tervak/Binaries/Win64/b.dll", b }, { "Tervak/Content/Paks/c.pak", c },
        { "Tervak/readme.txt", "same words" } };
    update.v2 = update.v1;
    // The three edits cover growth, equal size and shrinkage: a.pak goes from 600,000 to 600,008
    // bytes, b.dll stays at 300,000, and c.pak is cut to 190,000, which still keeps its edit at
    // 150,000 to 155,999.
    update.v2["Tervak/Content/Paks/a.pak"] = edited(a, 100'000, 6000, 11) + "appended";
    update.v2["Tervak/Binaries/Win64/b.dll"] = edited(b, 5000, 6000, 12);
    update.v2["Tervak/Content/Paks/c.pak"] = edited(c, 150'000, 6000, 13).substr(0, 190'000);
    update.v2["Tervak/new.bin"] = patterned_bytes(40'000, 14);
    // The position in this list names the delta file and is what PackageDamage counts by, so
    // reordering it changes which file a given damage hits.
    update.changed_paths
        = { "Tervak/Binaries/Win64/b.dll", "Tervak/Content/Paks/a.pak", "Tervak/Content/Paks/c.pak" };
    for (auto const& [path, bytes] : update.v1)
        write_fixture_file(cdn_root, "v1/" + path, bytes);
    for (auto const& [path, bytes] : update.v2)
        write_fixture_file(cdn_root, "v2/" + path, bytes);
    update.v1_manifest = manifest_of("1", update.v1, url);
    update.v2_manifest = manifest_of("2", update.v2, url);

    auto& index = update.index;
    index.schema_version = 2;
    index.base_version = "1";
    index.target_version = "2";
    index.include_roots = { "Tervak" };
    PackageFiles deltas;
    for (std::size_t i = 0; i < update.changed_paths.size(); ++i) {
        auto const& path = update.changed_paths[i];
        auto const delta_name = "deltas/" + std::to_string(i) + ".vcdiff";
        auto const base = write_fixture_file(work, "old/" + path, update.v1.at(path));
        auto const target = write_fixture_file(work, "new/" + path, update.v2.at(path));
        auto const delta = work / "made" / delta_name;
        std::filesystem::create_directories(delta.parent_path());
        make_delta(base, target, delta);
        auto delta_bytes = read_whole_file(delta);
        // An empty optional equals no index, so without damage this is skipped. Inverting a byte
        // surely changes it and keeps the size; a delta of 20 bytes would change at 10 and 17. It
        // must happen before the digest is taken below.
        if (damage.corrupted_delta == i)
            for (std::size_t at = delta_bytes.size() / 2; at < delta_bytes.size(); at += 7)
                delta_bytes[at] = static_cast<char>(~delta_bytes[at]);
        deltas[delta_name] = delta_bytes;
        index.entries.push_back({ .path = path,
            .operation = patch_format::PatchOperation::Changed,
            .base = descriptor_of(path, update.v1.at(path)),
            .target = descriptor_of(path, update.v2.at(path)),
            .patch = patch_format::PatchDescriptor { "xdelta3-vcdiff-3.2.0", delta_name, std::nullopt,
                deltas[delta_name].size(), core::sha256_hex(deltas[delta_name]) },
            .fallback_reason = std::nullopt });
    }
    for (auto const& path : { delta_update_executable, std::string("Tervak/readme.txt") }) {
        auto const same = descriptor_of(path, update.v1.at(path));
        index.entries.push_back(
            { path, patch_format::PatchOperation::Unchanged, same, same, std::nullopt, std::nullopt });
    }
    index.entries.push_back({ "Tervak/new.bin", patch_format::PatchOperation::Added, std::nullopt,
        descriptor_of("Tervak/new.bin", update.v2.at("Tervak/new.bin")), std::nullopt, std::nullopt });

    // The index entry is already recorded, so erasing here removes the file from the package but
    // not from the index. It has to come before the volumes are made from this map.
    if (damage.missing_delta)
        deltas.erase("deltas/" + std::to_string(*damage.missing_delta) + ".vcdiff");
    patch_format::PatchArchiveDescriptor archive { "7z", "tvpak", volume_kib * 1024ULL, {} };
    for (auto const& volume : make_seven_zip_volumes(work / "package", deltas, volume_kib)) {
        auto const name = volume.filename().string();
        auto const bytes = read_whole_file(volume);
        write_fixture_file(cdn_root, "patch/" + name, bytes);
        // Volumes are listed in the order the packing helper returned them, with size and digest
        // taken from the same bytes that were published.
        archive.volumes.push_back({ name, url("/patch/" + name), bytes.size(), core::sha256_hex(bytes) });
    }
    index.archive = std::move(archive);
    return update;
}

patches::PatchRoute route_of(DeltaUpdate const& update)
{
    patches::PatchRoute route;
    route.index = update.index;
    // The index must already have its archive, as publish_delta_update leaves it; dereferencing an
    // empty optional is undefined.
    route.archive = *update.index.archive;
    for (auto const& entry : update.index.entries) {
        // Entries without a patch, here the unchanged and added files, stay out of the route and
        // its totals. For the fixture's update target_bytes is 600,008 + 300,000 + 190,000 =
        // 1,090,008. An entry with a patch must also have a target.
        if (entry.patch) {
            route.entries.push_back(entry);
            route.patch_bytes += entry.patch->size;
            route.target_bytes += entry.target->size;
        }
    }
    for (auto const& volume : route.archive.volumes)
        route.archive_bytes += volume.size;
    return route;
}

void install_tree(std::filesystem::path const& folder, GameTree const& tree)
{
    for (auto const& [path, bytes] : tree)
        write_fixture_file(folder, path, bytes);
}

std::map<std::string, std::string> tree_digests(std::filesystem::path const& folder, std::string const& skip)
{
    std::map<std::string, std::string> digests;
    // A folder that does not exist gives an empty map; the directory iterator would throw on it.
    if (!std::filesystem::exists(folder))
        return digests;
    // The loop holds the iterator itself because skipping a folder means calling
    // disable_recursion_pending on it before the next step. The comparison is with the whole
    // relative path, so a folder of the same name deeper down is still entered.
    for (auto it = std::filesystem::recursive_directory_iterator(folder); it != decltype(it) {}; ++it) {
        auto const relative = it->path().lexically_relative(folder).generic_string();
        if (!skip.empty() && relative == skip) {
            it.disable_recursion_pending();
            continue;
        }
        // Folders get no entry, so an empty one leaves no trace in the result.
        if (it->is_regular_file())
            digests[relative] = core::sha256_hex(read_whole_file(it->path()));
    }
    return digests;
}

std::map<std::string, std::string> digests_of(GameTree const& tree)
{
    // Has the same shape as the result of tree_digests, so an installed folder can be compared
    // with a tree by plain equality.
    std::map<std::string, std::string> digests;
    for (auto const& [path, bytes] : tree)
        digests[path] = core::sha256_hex(bytes);
    return digests;
}

} // namespace tervak::test
