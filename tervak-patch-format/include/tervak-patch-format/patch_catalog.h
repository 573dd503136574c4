#pragma once

#include "base/result.h"
#include "tervak-patch-format/patch_format_error.h"
#include "json/read.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The patch catalogue "patch-catalog.json": every pair of game versions with a
// delta patch, and where that transition's patch index lies.
namespace tervak::patch_format {

struct PatchCatalogTransition {
    std::string base_version;
    std::string target_version;
    std::string index_url;
    std::uint64_t index_size = 0;
    std::string index_sha256;

    bool operator==(PatchCatalogTransition const&) const = default;
};

struct PatchCatalog {
    std::uint32_t schema_version = 0;
    std::vector<PatchCatalogTransition> transitions;

    bool operator==(PatchCatalog const&) const = default;
};

constexpr auto json_record(std::type_identity<PatchCatalogTransition>)
{
    using namespace tervak::json;
    using R = PatchCatalogTransition;
    return describe_record<R>("PatchCatalogTransition", field("baseVersion", &R::base_version),
        field("targetVersion", &R::target_version), field("indexUrl", &R::index_url),
        field("indexSize", &R::index_size), field("indexSha256", &R::index_sha256));
}

constexpr auto json_record(std::type_identity<PatchCatalog>)
{
    using namespace tervak::json;
    using R = PatchCatalog;
    return describe_record<R>(
        "PatchCatalog", field("schemaVersion", &R::schema_version), field("transitions", &R::transitions));
}

// Reads the bytes of a downloaded catalogue: one JSON value with blanks around
// it. Fails with the reader's text and position; kinds only.
Result<PatchCatalog> visit_patch_catalog(std::string_view bytes);

// Fails with `InvalidFormat` and the first fault: "unsupported catalog
// schemaVersion <n>", then for each row in order "catalog transition contains
// an empty version", "catalog transition contains an empty index URL or size",
// the SHA-256 text, "duplicate transition <base> -> <target>".
PatchFormatResult<void> validate_patch_catalog(PatchCatalog const& catalog);

// The first row leading directly from `from_version` to `to_version`, both
// compared byte for byte, or null. Versions are opaque: no chain of rows and
// no nearest version ever stands in. The row lives as long as the catalogue.
PatchCatalogTransition const* find_catalog_transition(
    PatchCatalog const& catalog, std::string_view from_version, std::string_view to_version);

} // namespace tervak::patch_format
