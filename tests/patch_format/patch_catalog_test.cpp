/*
 * Follows a patch catalogue from JSON text to lookup. Parameterised cases hand documents to
 * visit_patch_catalog and compare the result with a record or an error text, a fixture spoils a
 * valid two-row catalogue and asks validate_patch_catalog for its first complaint, and the last
 * test queries find_catalog_transition. The helper row supplies a URL, size and digest that pass
 * validation, so a test spells out only the versions or the field it spoils.
 */
#include "read_case.h"
#include "tervak-patch-format/patch_catalog.h"

#include <gtest/gtest.h>

using namespace tervak::patch_format;

namespace {

std::string const digest(64, 'e');

// The values follow the element order of a row in array form: base version, target version, index
// URL, index size, digest.
PatchCatalogTransition row(std::string base, std::string target)
{
    return { std::move(base), std::move(target), "https://cdn.example/index.json", 512, digest };
}

using CatalogReadCase = ReadCase<PatchCatalog>;

class PatchCatalogReading : public testing::TestWithParam<CatalogReadCase> { };

TEST_P(PatchCatalogReading, gives_the_exact_record_or_the_readers_text_and_position)
{
    expect_read_result(visit_patch_catalog(GetParam().document), GetParam());
}

// A missing field is reported at the closing brace, so the 19 characters of the document without
// transitions give column 19. A repeated key is reported at its closing quote, column 49, before
// its value is read, and a short array at its closing bracket. In rows_in_both_forms the object's
// keys stand in another order than the array's elements, the unknown key notes is skipped, and the
// blank after the document does not count as trailing characters.
INSTANTIATE_TEST_SUITE_P(Documents, PatchCatalogReading,
    testing::Values(CatalogReadCase { "array_form_without_rows", "[1, []]", PatchCatalog { 1, {} } },
        CatalogReadCase { "rows_in_both_forms",
            R"({"transitions":[{"indexSha256":")" + digest
                + R"(","indexSize":512,"indexUrl":"https://cdn.example/index.json","targetVersion":"1.1","baseVersion":"1.0"},)"
                  R"(["1.1","1.2","https://cdn.example/index.json",512,")"
                + digest + R"("]],"schemaVersion":1,"notes":{"any":[1,{"x":null}]}} )",
            PatchCatalog { 1, { row("1.0", "1.1"), row("1.1", "1.2") } } },
        CatalogReadCase { "transitions_missing", R"({"schemaVersion":1})",
            "missing field `transitions` at line 1 column 19" },
        CatalogReadCase { "transitions_twice", R"({"schemaVersion":1,"transitions":[],"transitions":[]})",
            "duplicate field `transitions` at line 1 column 49" },
        CatalogReadCase { "row_of_four", R"([1,[["1.0","1.1","u",1]]])",
            "invalid length 4, expected struct PatchCatalogTransition with 5 elements at line 1 column 23" },
        CatalogReadCase { "catalogue_of_one", "[1]",
            "invalid length 1, expected struct PatchCatalog with 2 elements at line 1 column 3" },
        CatalogReadCase { "row_of_wrong_kind", R"([1,["1.0"]])",
            "invalid type: string \"1.0\", expected struct PatchCatalogTransition at line 1 column 9" },
        CatalogReadCase { "index_size_negative", R"([1,[["1.0","1.1","u",-5,"d"]]])",
            "invalid value: integer `-5`, expected u64 at line 1 column 23" },
        CatalogReadCase { "trailing_characters", "[1,[]] []", "trailing characters at line 1 column 8" }));

// GoogleTest builds a new fixture object for each test, so edits to the catalogue never carry
// over. Both rows share the base 1.0, which is valid because uniqueness applies to the pair of
// versions.
class PatchCatalogCheck : public testing::Test {
protected:
    PatchCatalog catalog { 1, { row("1.0", "1.1"), row("1.0", "1.2") } };

    // Validates the catalogue as it stands at the moment of the call, so a test can alternate
    // edits and checks.
    std::string failure_text() const
    {
        auto const checked = validate_patch_catalog(catalog);
        if (checked)
            return "passed";
        return patch_format_error_text(checked.error());
    }
};

TEST_F(PatchCatalogCheck, passes_distinct_rows_and_an_empty_list)
{
    EXPECT_EQ(failure_text(), "passed");
    catalog.transitions.clear();
    EXPECT_EQ(failure_text(), "passed");
    EXPECT_EQ(find_catalog_transition(catalog, "1.0", "1.1"), nullptr);
}

TEST_F(PatchCatalogCheck, refuses_another_schema_whatever_the_rows_hold)
{
    catalog.schema_version = 2;
    // A zero size has an error of its own, so the expected text proves that the schema is judged
    // before the rows.
    catalog.transitions[0].index_size = 0;
    EXPECT_EQ(failure_text(), "invalid patch format: unsupported catalog schemaVersion 2");
}

TEST_F(PatchCatalogCheck, judges_each_row_in_order_of_its_checks)
{
    auto& first = catalog.transitions[0];
    first.target_version.clear();
    // This digest stays broken until the row is rebuilt below, so each error about a version, URL
    // or size also shows that those checks precede the digest check.
    first.index_sha256 = "bad";
    EXPECT_EQ(failure_text(), "invalid patch format: catalog transition contains an empty version");

    first.target_version = " ";
    EXPECT_EQ(failure_text(), "invalid patch format: SHA-256 must contain 64 hexadecimal characters")
        << "a version of one blank is not empty";
    first.index_size = 0;
    EXPECT_EQ(failure_text(), "invalid patch format: catalog transition contains an empty index URL or size");
    first.index_size = 1;
    first.index_url.clear();
    EXPECT_EQ(failure_text(), "invalid patch format: catalog transition contains an empty index URL or size");

    first = row("1.0", "1.1");
    // The first digest has the wrong length, the second the right length but a letter outside the
    // hexadecimal range.
    for (std::string const& bad : { std::string(63, 'a'), std::string(63, 'a') + "g" }) {
        first.index_sha256 = bad;
        EXPECT_EQ(failure_text(), "invalid patch format: SHA-256 must contain 64 hexadecimal characters");
    }
    // Upper-case digits are accepted, and the http URL passes because this check asks only that
    // the URL is not empty.
    first.index_sha256 = std::string(64, 'F');
    first.index_url = "http://not-checked-here.example/index.json";
    EXPECT_EQ(failure_text(), "passed");
}

TEST_F(PatchCatalogCheck, refuses_a_pair_given_twice_byte_for_byte)
{
    // A trailing blank makes a different version, so neither this row nor the next repeats the
    // pair 1.0 and 1.1.
    catalog.transitions.push_back(row("1.0 ", "1.1"));
    catalog.transitions.push_back(row("1.0", "1.1 "));
    EXPECT_EQ(failure_text(), "passed");
    catalog.transitions.push_back(row("1.0", "1.1"));
    EXPECT_EQ(failure_text(), "invalid patch format: duplicate transition 1.0 -> 1.1");
}

TEST(FindCatalogTransition, takes_only_a_direct_row_compared_byte_for_byte)
{
    PatchCatalog const catalog { 1,
        { row("1.0", "1.0.0"), row("1.0.0", "1.1"), row("1.0 ", "1.2"), row("1.0", "1.2") } };
    EXPECT_EQ(find_catalog_transition(catalog, "1.0", "1.1"), nullptr) << "no chain through 1.0.0";
    EXPECT_EQ(find_catalog_transition(catalog, "1.0", "1.0"), nullptr);
    EXPECT_EQ(find_catalog_transition(catalog, "1.0.0", "1.1"), &catalog.transitions[1]);
    // The row before this one has the same target but the base "1.0 ", so a lookup that trimmed
    // blanks would return the wrong address.
    EXPECT_EQ(find_catalog_transition(catalog, "1.0", "1.2"), &catalog.transitions[3]);
    EXPECT_EQ(find_catalog_transition(catalog, "1.0 ", "1.2"), &catalog.transitions[2]);
}

} // namespace
