/*
 * Lets select_patch_route choose between a patch and a full download, with catalogue and index
 * served by a test CDN. A test generates an update, publishes it, often with one thing made wrong,
 * and then selects. There are three kinds of outcome: a route, no route with one line giving the
 * reason, or an error when the user cancelled. The order of the checks matters, since a case must
 * pass the earlier ones to reach the one it is about.
 */
#include "patches/patch_route.h"

#include "core/sha256_hex.h"
#include "game/progress_fakes.h"
#include "patches/update_fixture.h"
#include "support/cdn_test.h"
#include "support/temporary_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using tervak::game::DOWNLOAD_CANCELLED;
using tervak::patch_format::PatchCatalog;
using tervak::patch_format::PatchCatalogTransition;
using tervak::patches::PatchRoute;
using tervak::patches::select_patch_route;
using tervak::test::catalog_document;
using tervak::test::DownloadFlagsCleared;
using tervak::test::entry_paths;
using tervak::test::generate_update;
using tervak::test::GeneratedUpdate;
using tervak::test::index_document;
using testing::StartsWith;

namespace {

constexpr char const* catalog_path = "/tervak/release/patch-catalog.json";
constexpr char const* index_path = "/tervak/patches/1-2/patch-index.json";

// The newline that ends a text adds no empty line, and an empty text gives no lines at all. The
// cancel test relies on the latter.
std::vector<std::string> lines_of(std::string const& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The generated update 1 -> 2 served by the CDN: the planned targets add up
// to 6000 + 2500 = 8500 bytes; the package has volumes of 4000 bytes.
class PatchRouteTest : public tervak::test::CdnTest {
public:
    // The two layers of `route` mean different things: a failed Result ends the update, while an
    // empty optional sends it on to the full download.
    struct Outcome {
        tervak::Result<std::optional<PatchRoute>> route;
        std::vector<std::string> lines;
    };

    // Three volumes are made, two of 4000 bytes and a last one of the given size. With 499 the
    // package has 8499 bytes, with 500 it has 8500, just below and exactly at the planned targets.
    GeneratedUpdate update(std::uint64_t last_volume)
    {
        return generate_update(m_game.path(), cdn().url("/tervak/patches/1-2"), 4000, 3, last_volume);
    }

    // Serves the index and a catalogue with its transition; `edit_catalog`
    // may change the catalogue after the transition was written.
    void publish(GeneratedUpdate const& update, std::function<void(PatchCatalog&)> const& edit_catalog = {})
    {
        // Serving and measuring the same string keeps the catalogue's size and digest true to the
        // index until a test edits them.
        auto const index = index_document(update.index);
        fixture(index_path, index);
        PatchCatalog catalog { 1,
            { PatchCatalogTransition {
                "1", "2", cdn().url(index_path), index.size(), tervak::core::sha256_hex(index) } } };
        // The edit comes after size and digest were computed, so a test can make the catalogue
        // disagree with the index that is really served.
        if (edit_catalog)
            edit_catalog(catalog);
        fixture(catalog_path, catalog_document(catalog));
    }

    // The case table reaches the fixture through a PatchRouteTest reference from plain lambdas, so
    // publish and this method are public.
    void serve(std::string_view path, std::string_view bytes) { fixture(path, bytes); }

    Outcome select(GeneratedUpdate const& update)
    {
        auto options = tervak::patches::patch_document_client_options();
        options.ca_file = cdn().ca_file();
        testing::internal::CaptureStderr();
        auto route
            = select_patch_route(cdn().url(catalog_path), "1", update.target, update.game_folder, options);
        return { std::move(route), lines_of(testing::internal::GetCapturedStderr()) };
    }

private:
    DownloadFlagsCleared m_flags;
    tervak::test::TemporaryFolder m_game { "tervak-route" };
};

} // namespace

TEST_F(PatchRouteTest, a_package_one_byte_smaller_than_the_rebuilt_files_takes_the_patch)
{
    auto generated = update(499);
    // A saving of 1 byte in 8500 is far below 100 percent, so the route would be refused if this
    // field counted.
    generated.index.min_savings_percent = 100; // never consulted
    publish(generated);

    auto const outcome = select(generated);
    ASSERT_TRUE(outcome.route.has_value()) << outcome.route.error();
    ASSERT_TRUE(outcome.route->has_value());
    auto const& route = **outcome.route;
    EXPECT_EQ(route.archive_bytes, 8499u);
    EXPECT_EQ(route.target_bytes, 8500u);
    // The sum covers an entry that the plan leaves out: its 50 bytes are counted here, but it is
    // missing from the entries below and its target is not part of the 8500.
    EXPECT_EQ(route.patch_bytes, 300u + 200u + 50u) << "the delta of the uninstalled base counts too";
    EXPECT_EQ(entry_paths(route.entries),
        (std::vector<std::string> { "Tervak/Content/Paks/a.pak", "Tervak/Binaries/Win64/b.dll" }));
    EXPECT_EQ(route.index, generated.index);
    EXPECT_EQ(route.archive, *generated.index.archive);
    EXPECT_EQ(outcome.lines,
        (std::vector<std::string> {
            "Patch selected (fast path): 1 -> 2, download 8499 instead of 8500 bytes; "
            "base files are verified by target SHA-256 after staging" }));
}

TEST_F(PatchRouteTest, every_failure_of_the_preparation_falls_back_with_one_line)
{
    // One way for the preparation to fail. edit_update changes the generated update before it is
    // published, so size and digest in the catalogue fit the changed index, and the refusal comes
    // from the check of its content.
    struct Case {
        std::string name;
        std::uint64_t last_volume = 499;
        std::function<void(GeneratedUpdate&)> edit_update;
        std::function<void(PatchRouteTest&, GeneratedUpdate const&)> serve;
        std::string reason; // what follows the prefix, or its start when `reason_is_prefix`
        bool reason_is_prefix = false;
    };
    // The edit is captured by value because the returned lambda is stored in the table and runs
    // long after this call.
    auto const with_catalog = [](std::function<void(PatchCatalog&)> edit) {
        return [edit](PatchRouteTest& test, GeneratedUpdate const& update) { test.publish(update, edit); };
    };
    // The normal documents are published first, then the catalogue alone is overwritten with the
    // given text.
    auto const with_catalog_text = [](std::string text) {
        return [text](PatchRouteTest& test, GeneratedUpdate const& update) {
            test.publish(update);
            test.serve(catalog_path, text);
        };
    };
    // The cases follow the route's own path: catalogue, transition, index, then the comparison of
    // sizes. At 8500 against 8500 bytes the patch loses, since it has to be strictly smaller.
    std::vector<Case> const cases {
        { "catalogue unreachable", 499, {}, [](PatchRouteTest&, GeneratedUpdate const&) {},
            "Описание патча недоступно: HTTP status client error (404 Not Found) for url (", true },
        { "catalogue malformed", 499, {}, with_catalog_text("{\"schemaVersion\": 1"),
            "Некорректный patch catalog: ", true },
        { "catalogue refused by its check", 499, {},
            with_catalog([](PatchCatalog& c) { c.schema_version = 2; }),
            "invalid patch format: unsupported catalog schemaVersion 2" },
        { "no direct transition", 499, {},
            with_catalog([](PatchCatalog& c) { c.transitions[0].target_version = "3"; }),
            "Прямой переход патча отсутствует" },
        { "index of another size", 499, {},
            with_catalog([](PatchCatalog& c) { c.transitions[0].index_size += 1; }),
            "Размер patch-index не совпадает с каталогом" },
        { "index of another digest", 499, {}, with_catalog([](PatchCatalog& c) {
             // The digest is well formed but of other content, and the size still fits, so the
             // digest check is the one to refuse.
             c.transitions[0].index_sha256 = tervak::core::sha256_hex("x");
         }),
            "SHA-256 patch-index не совпадает с каталогом" },
        { "index refused by its check", 499, [](GeneratedUpdate& u) { u.index.base_version = "0.9"; },
            with_catalog({}), "Patch-index описывает другой переход версий" },
        { "package as large as the rebuilt files", 500, {}, with_catalog({}),
            "Патч невыгоден: tvpak 8500 байт, заменяемые файлы 8500 байт" },
        { "nothing installed to patch", 499,
            [](GeneratedUpdate& u) { std::filesystem::remove_all(u.game_folder / "Tervak"); },
            with_catalog({}), "Патч невыгоден: tvpak 8499 байт, заменяемые файлы 0 байт" },
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // Documents of an earlier case are removed, so that a case serving nothing really gets a
        // 404.
        std::filesystem::remove_all(fixture_root() / "tervak");
        auto generated = update(test_case.last_volume);
        // Runs after the game files were generated, so it can remove them too. With no installed
        // file the plan is empty, its target is 0, and 8499 bytes are no gain.
        if (test_case.edit_update)
            test_case.edit_update(generated);
        test_case.serve(*this, generated);

        auto const outcome = select(generated);
        ASSERT_TRUE(outcome.route.has_value()) << outcome.route.error();
        EXPECT_FALSE(outcome.route->has_value());
        // Exactly one line is due: the reason must be told, and told once.
        ASSERT_EQ(outcome.lines.size(), 1u);
        std::string const prefix = "Patch fallback to full download: ";
        // Some reasons go on with a URL or a parser's message, so just their start is compared.
        if (test_case.reason_is_prefix)
            EXPECT_THAT(outcome.lines[0], StartsWith(prefix + test_case.reason));
        else
            EXPECT_EQ(outcome.lines[0], prefix + test_case.reason);
    }
}

TEST_F(PatchRouteTest, a_malformed_index_falls_back_with_the_readers_text)
{
    auto const generated = update(499);
    publish(generated, [&](PatchCatalog& catalog) {
        // The catalogue is made to describe "[]" correctly, 2 bytes with their digest. The index
        // then passes both comparisons and fails where it is parsed.
        catalog.transitions[0].index_size = 2;
        catalog.transitions[0].index_sha256 = tervak::core::sha256_hex("[]");
    });
    // Has to follow publish, which has just written the real index to this path.
    fixture(index_path, "[]");

    auto const outcome = select(generated);
    ASSERT_TRUE(outcome.route.has_value()) << outcome.route.error();
    EXPECT_FALSE(outcome.route->has_value());
    EXPECT_EQ(outcome.lines,
        (std::vector<std::string> { "Patch fallback to full download: Некорректный patch-index: "
                                    "invalid length 0, expected struct PatchIndex with 8 elements "
                                    "at line 1 column 2" }));
}

TEST_F(PatchRouteTest, a_cancel_while_the_plan_is_built_ends_the_update_without_a_line)
{
    auto const generated = update(499);
    publish(generated);
    // Set before the selection starts, yet both documents are still fetched: the flag is first
    // seen when the plan looks at an entry. The result is an error, not a fallback, so no line is
    // written.
    DOWNLOAD_CANCELLED = true;

    auto const outcome = select(generated);
    ASSERT_FALSE(outcome.route.has_value());
    EXPECT_EQ(outcome.route.error(), "Загрузка отменена пользователем");
    EXPECT_TRUE(outcome.lines.empty());
    EXPECT_EQ(cdn().requests_for(index_path).size(), 1u) << "the documents are fetched before the plan";
}
