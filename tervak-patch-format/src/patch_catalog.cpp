/*
 * Reads the catalogue of version transitions from JSON, checks its rows and finds the row for a
 * pair of versions. Reading and lookup do not judge the values, so validate_patch_catalog has to
 * pass before a found row is relied on.
 */
#include "tervak-patch-format/patch_catalog.h"

#include "tervak-patch-format/sha256_hex_check.h"

namespace tervak::patch_format {

namespace {

PatchFormatResult<void> check_transition(PatchCatalogTransition const& row)
{
    if (row.base_version.empty() || row.target_version.empty())
        return invalid_format("catalog transition contains an empty version");
    if (row.index_url.empty() || row.index_size == 0)
        return invalid_format("catalog transition contains an empty index URL or size");
    return check_sha256_hex(row.index_sha256);
}

bool same_pair(PatchCatalogTransition const& row, std::string_view base, std::string_view target)
{
    return row.base_version == base && row.target_version == target;
}

} // namespace

Result<PatchCatalog> visit_patch_catalog(std::string_view bytes)
{
    return json::parse_document<PatchCatalog>(bytes, json::Input::Bytes);
}

// Stops at the first fault in row order, and a row's own values are checked before it is compared
// with earlier rows. A catalogue with schema version 1 and no rows passes.
PatchFormatResult<void> validate_patch_catalog(PatchCatalog const& catalog)
{
    if (catalog.schema_version != 1)
        return invalid_format("unsupported catalog schemaVersion " + std::to_string(catalog.schema_version));
    auto const& rows = catalog.transitions;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (auto checked = check_transition(rows[i]); !checked)
            return checked;
        // Catalogues are small: comparing with every earlier row is cheaper than building a set.
        for (std::size_t earlier = 0; earlier < i; ++earlier) {
            if (same_pair(rows[earlier], rows[i].base_version, rows[i].target_version))
                return invalid_format(
                    "duplicate transition " + rows[i].base_version + " -> " + rows[i].target_version);
        }
    }
    return {};
}

// The pointer leads into the catalogue's own vector, so it holds only while the catalogue lives
// and its rows are not changed. Versions match byte for byte: "1.0" does not find "1.0.0".
PatchCatalogTransition const* find_catalog_transition(
    PatchCatalog const& catalog, std::string_view from_version, std::string_view to_version)
{
    for (auto const& row : catalog.transitions)
        if (same_pair(row, from_version, to_version))
            return &row;
    return nullptr;
}

} // namespace tervak::patch_format
