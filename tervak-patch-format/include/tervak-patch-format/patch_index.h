#pragma once

#include "base/result.h"
#include "json/read.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The patch index: one update of the game from one version to the next, file
// by file, and the `tvpak` package that carries its deltas. The launcher only
// reads these documents; their values are judged by `validate_patch_index`.
namespace tervak::patch_format {

struct ArchiveVolumeDescriptor {
    std::string relative_path;
    std::optional<std::string> url;
    std::uint64_t size = 0;
    std::string sha256;

    bool operator==(ArchiveVolumeDescriptor const&) const = default;
};

struct PatchArchiveDescriptor {
    std::string format;
    std::string file_extension;
    std::uint64_t volume_size = 0;
    std::vector<ArchiveVolumeDescriptor> volumes;

    bool operator==(PatchArchiveDescriptor const&) const = default;
};

enum class PatchOperation { Added, Changed, Deleted, Unchanged };

struct FileDescriptor {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;

    bool operator==(FileDescriptor const&) const = default;
};

struct PatchDescriptor {
    std::string algorithm;
    std::string relative_path;
    std::optional<std::string> url;
    std::uint64_t size = 0;
    std::string sha256;

    bool operator==(PatchDescriptor const&) const = default;
};

struct PatchIndexEntry {
    std::string path;
    PatchOperation operation = PatchOperation::Unchanged;
    std::optional<FileDescriptor> base;
    std::optional<FileDescriptor> target;
    std::optional<PatchDescriptor> patch;
    std::optional<std::string> fallback_reason;

    bool operator==(PatchIndexEntry const&) const = default;
};

struct PatchIndex {
    std::uint32_t schema_version = 0;
    std::string base_version;
    std::string target_version;
    std::vector<std::string> include_roots;
    std::uint8_t min_savings_percent = 0;
    std::optional<std::string> patch_url_prefix;
    std::optional<PatchArchiveDescriptor> archive;
    std::vector<PatchIndexEntry> entries;

    bool operator==(PatchIndex const&) const = default;
};

constexpr auto json_record(std::type_identity<ArchiveVolumeDescriptor>)
{
    using namespace tervak::json;
    using R = ArchiveVolumeDescriptor;
    return describe_record<R>("ArchiveVolumeDescriptor", field("relativePath", &R::relative_path),
        field("url", &R::url), field("size", &R::size), field("sha256", &R::sha256));
}

constexpr auto json_record(std::type_identity<PatchArchiveDescriptor>)
{
    using namespace tervak::json;
    using R = PatchArchiveDescriptor;
    return describe_record<R>("PatchArchiveDescriptor", field("format", &R::format),
        field("fileExtension", &R::file_extension), field("volumeSize", &R::volume_size),
        field("volumes", &R::volumes));
}

constexpr auto json_enum(std::type_identity<PatchOperation>)
{
    return tervak::json::describe_enum<PatchOperation>(std::pair { PatchOperation::Added, "added" },
        std::pair { PatchOperation::Changed, "changed" }, std::pair { PatchOperation::Deleted, "deleted" },
        std::pair { PatchOperation::Unchanged, "unchanged" });
}

// The variant text or its object form {"changed": null}, as every enumeration;
// a value of another kind fails with "invalid type: <found>, expected enum PatchOperation".
Result<void> read_value(json::Reader& reader, PatchOperation& out);

constexpr auto json_record(std::type_identity<FileDescriptor>)
{
    using namespace tervak::json;
    using R = FileDescriptor;
    return describe_record<R>(
        "FileDescriptor", field("path", &R::path), field("size", &R::size), field("sha256", &R::sha256));
}

constexpr auto json_record(std::type_identity<PatchDescriptor>)
{
    using namespace tervak::json;
    using R = PatchDescriptor;
    return describe_record<R>("PatchDescriptor", field("algorithm", &R::algorithm),
        field("relativePath", &R::relative_path), field("url", &R::url), field("size", &R::size),
        field("sha256", &R::sha256));
}

constexpr auto json_record(std::type_identity<PatchIndexEntry>)
{
    using namespace tervak::json;
    using R = PatchIndexEntry;
    return describe_record<R>("PatchIndexEntry", field("path", &R::path), field("operation", &R::operation),
        field("base", &R::base), field("target", &R::target), field("patch", &R::patch),
        field("fallbackReason", &R::fallback_reason));
}

constexpr auto json_record(std::type_identity<PatchIndex>)
{
    using namespace tervak::json;
    using R = PatchIndex;
    return describe_record<R>("PatchIndex", field("schemaVersion", &R::schema_version),
        field("baseVersion", &R::base_version), field("targetVersion", &R::target_version),
        field("includeRoots", &R::include_roots), field("minSavingsPercent", &R::min_savings_percent),
        field("patchUrlPrefix", &R::patch_url_prefix), field("archive", &R::archive),
        field("entries", &R::entries));
}

// Reads the bytes of a downloaded patch index: one JSON value with blanks
// around it, nested at most 127 levels. Fails with the reader's text and
// position ("missing field `entries` at line 1 column 80"). Kinds only: the
// values are judged by `validate_patch_index`.
Result<PatchIndex> visit_patch_index(std::string_view bytes);

// Deep copies, every field included, for the jobs that outlive the borrowed index.
PatchIndex clone_patch_index(PatchIndex const& index);
std::vector<ArchiveVolumeDescriptor> clone_archive_volumes(std::span<ArchiveVolumeDescriptor const> volumes);
std::vector<PatchIndexEntry> clone_patch_entries(std::span<PatchIndexEntry const> entries);
PatchDescriptor clone_patch_descriptor(PatchDescriptor const& patch);

// The sizes come from the network: these sums stop at 2^64 - 1 instead of
// wrapping, so a hostile package can never look cheap or small on disk.
// The sum of the volume sizes: the download size of the patch route.
std::uint64_t total_volume_bytes(PatchArchiveDescriptor const& archive);
// The sum of the delta sizes of every entry that carries a patch.
std::uint64_t total_patch_bytes(std::span<PatchIndexEntry const> entries);

} // namespace tervak::patch_format
