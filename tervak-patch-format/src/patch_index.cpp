/*
 * Parses the patch index, copies its parts and sums its sizes. Plain copies are deep enough,
 * because the records own their strings and vectors.
 */
#include "tervak-patch-format/patch_index.h"

#include "base/saturating.h"

namespace tervak::patch_format {

Result<void> read_value(json::Reader& reader, PatchOperation& out)
{
    auto const peek = reader.peek_after_whitespace();
    // End of input, a text and an object go on to the general enumeration reader, which reports
    // its own errors. A number such as 5 is turned away below, so that the message names the
    // enumeration.
    if (!peek || *peek == '"' || *peek == '{')
        return json::read_value<PatchOperation>(reader, out);
    return failure(reader.invalid_type("enum PatchOperation"));
}

Result<PatchIndex> visit_patch_index(std::string_view bytes)
{
    return json::parse_document<PatchIndex>(bytes, json::Input::Bytes);
}

PatchIndex clone_patch_index(PatchIndex const& index) { return index; }

std::vector<ArchiveVolumeDescriptor> clone_archive_volumes(std::span<ArchiveVolumeDescriptor const> volumes)
{
    return { volumes.begin(), volumes.end() };
}

std::vector<PatchIndexEntry> clone_patch_entries(std::span<PatchIndexEntry const> entries)
{
    return { entries.begin(), entries.end() };
}

PatchDescriptor clone_patch_descriptor(PatchDescriptor const& patch) { return patch; }

std::uint64_t total_volume_bytes(PatchArchiveDescriptor const& archive)
{
    return base::saturating_sum(archive.volumes, [](auto const& volume) { return volume.size; });
}

// Entries without a patch count as 0: sizes 10, none and 5 give 15.
std::uint64_t total_patch_bytes(std::span<PatchIndexEntry const> entries)
{
    return base::saturating_sum(
        entries, [](PatchIndexEntry const& entry) { return entry.patch ? entry.patch->size : 0; });
}

} // namespace tervak::patch_format
