/*
 * Decides whether an update goes by patch or by whole files. Control runs in one chain, where each
 * step needs the result of the one before: the catalogue gives the transition, the transition
 * locates and pins the index, and the validated index gives the package and the plan whose sizes
 * are compared. The first step that fails ends the chain with its text, and the outermost function
 * turns that text into either a cancel or an empty answer.
 */
#include "patches/patch_route.h"

#include "game/download_flags.h"
#include "net/url_checks.h"
#include "patches/patch_plan.h"
#include "tervak-patch-format/patch_catalog.h"
#include "tervak-patch-format/patch_index_validation.h"

#include <iostream>
#include <string>

namespace tervak::patches {

namespace {

// Holds only views and references, so it must not outlive the arguments of the call that made it.
struct RouteQuestion {
    std::string_view catalog_url;
    std::string_view installed_version;
    game::GameManifest const& target_manifest;
    std::filesystem::path const& game_folder;
    net::HttpClientOptions const& client_options;
};

Result<patch_format::PatchCatalogTransition> fetch_transition(RouteQuestion const& question)
{
    // Nothing is known beforehand about the catalogue, so no size or digest is expected here; the
    // index fetched later is held to the values its transition carries.
    auto const bytes = TRY(
        fetch_patch_document(question.catalog_url, std::nullopt, std::nullopt, question.client_options));
    auto const catalog
        = TRY_WITH_PREFIX("Некорректный patch catalog: ", patch_format::visit_patch_catalog(bytes));
    if (auto const checked = patch_format::validate_patch_catalog(catalog); !checked)
        return failure(patch_format::patch_format_error_text(checked.error()));
    auto const* const transition = patch_format::find_catalog_transition(
        catalog, question.installed_version, question.target_manifest.game_version);
    if (transition == nullptr)
        return failure("Прямой переход патча отсутствует");
    // Returned as a copy, because the catalogue it was looked up in ends with this function.
    return *transition;
}

Result<PatchRoute> prepare_patch_route(RouteQuestion const& question)
{
    auto const transition = TRY(fetch_transition(question));
    auto const bytes = TRY(fetch_patch_document(
        transition.index_url, transition.index_size, transition.index_sha256, question.client_options));
    auto index = TRY_WITH_PREFIX("Некорректный patch-index: ", patch_format::visit_patch_index(bytes));
    auto archive = TRY(patch_format::validate_patch_index(index, question.installed_version,
        patch_format::target_manifest_of(question.target_manifest), &net::validate_https_url));
    // The plan's job owns the index it is given, so it gets a clone; the original is still needed
    // below for the sum of patch bytes and for the route itself.
    auto plan = TRY(patch_plan_job(patch_format::clone_patch_index(index), question.game_folder));

    // Both sums come from the network and stop at 2^64 - 1: a wrapped sum
    // would make a huge package look cheap.
    auto const archive_bytes = patch_format::total_volume_bytes(archive);
    // Equality counts against the patch: a package of 300 bytes replacing 300 bytes of files is
    // refused, one of 299 is taken. Two sums that both stopped at the maximum are equal too, and
    // so refused.
    if (plan.entries.empty() || archive_bytes >= plan.target_bytes)
        return failure("Патч невыгоден: tvpak " + std::to_string(archive_bytes) + " байт, заменяемые файлы "
            + std::to_string(plan.target_bytes) + " байт");
    // Has to be summed before the route is built, since that moves the index away.
    auto const patch_bytes = patch_format::total_patch_bytes(index.entries);
    return PatchRoute {
        .index = std::move(index),
        .archive = std::move(archive),
        .entries = std::move(plan.entries),
        .archive_bytes = archive_bytes,
        .patch_bytes = patch_bytes,
        .target_bytes = plan.target_bytes,
    };
}

} // namespace

Result<std::optional<PatchRoute>> select_patch_route(std::string_view catalog_url,
    std::string_view installed_version, game::GameManifest const& target_manifest,
    std::filesystem::path const& game_folder, net::HttpClientOptions const& client_options)
{
    auto route = prepare_patch_route(
        { catalog_url, installed_version, target_manifest, game_folder, client_options });
    if (!route) {
        // Only the player's cancel, recognised by its whole text, ends the
        // update; everything else goes on by whole files.
        if (route.error() == game::DOWNLOAD_CANCELLED_TEXT)
            return failure(route.error());
        std::cerr << "Patch fallback to full download: " << route.error() << '\n';
        return std::nullopt;
    }
    std::cerr << "Patch selected (fast path): " << installed_version << " -> " << target_manifest.game_version
              << ", download " << route->archive_bytes << " instead of " << route->target_bytes
              << " bytes; base files are verified by target SHA-256 after staging\n";
    return std::move(*route);
}

} // namespace tervak::patches
