/*
 * Checks the rules of a launcher update that need no network: how manifest text is parsed, which
 * digests and addresses are taken, when an offered version counts as newer, and how the status and
 * the download are written out. The functions are called in isolation with fixed values, mostly
 * from tables. Parsing keeps values as received; trimming and judging the digest are separate
 * steps, so a manifest can parse and still be refused later. Comparisons rest on the launcher's
 * own version being 2.8.59, so these expectations change with it.
 */
#include "self_management/install_launcher_update.h"
#include "self_management/launcher_update_manifest.h"
#include "self_management/launcher_update_status.h"

#include "json/write.h"

#include <gtest/gtest.h>

#include <string>

namespace tervak::self_management {
namespace {

// Well formed but not computed from any file, as nothing is downloaded here.
std::string const digest(64, 'a');

// The extra text goes in raw after the last required member, so it must begin with its own comma.
// An empty string gives the smallest valid manifest.
std::string manifest_text(std::string const& extra_members)
{
    return R"({"launcherVersion":"2.9.0","downloadUrl":"https://cdn/x/setup.exe","installerSha256":")"
        + digest + "\"" + extra_members + "}";
}

struct ManifestCase {
    char const* name;
    std::string body;
    bool accepted;
};

TEST(LauncherUpdateManifest, reading_accepts_only_the_four_keys_with_their_types)
{
    // The repeated "downloadUrl" is refused instead of letting the later value win, so two readers
    // cannot disagree about the address. Null is accepted for the optional notes but not for a
    // required key. After the closing brace white space may follow, but no other text.
    ManifestCase const cases[] = {
        { "unknown keys of any kind are skipped", manifest_text(R"(,"extra":{"a":[1,null]},"n":5)"), true },
        { "notes null", manifest_text(R"(,"notes":null)"), true },
        { "trailing white space", manifest_text("") + " \t\r\n", true },
        { "a repeated key", manifest_text(R"(,"downloadUrl":"https://other")"), false },
        { "a version that is a number",
            R"({"launcherVersion":3,"downloadUrl":"u","installerSha256":")" + digest + "\"}", false },
        { "a required key null",
            R"({"launcherVersion":null,"downloadUrl":"u","installerSha256":")" + digest + "\"}", false },
        { "a required key missing", R"({"launcherVersion":"3","installerSha256":")" + digest + "\"}", false },
        { "text after the object", manifest_text("") + " x", false },
        { "an HTML page", "<html></html>", false },
    };
    for (auto const& entry : cases)
        EXPECT_EQ(parse_launcher_update_manifest(entry.body).has_value(), entry.accepted) << entry.name;
}

TEST(LauncherUpdateManifest, values_stay_as_received_and_absent_notes_are_none)
{
    // The blanks inside the quotes must survive parsing. The digest loses its blank when
    // `expected_installer_digest` is asked for it.
    auto const manifest = parse_launcher_update_manifest(
        R"({"launcherVersion":" 2.9 ","downloadUrl":"u","installerSha256":" )" + digest + "\"}");
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->launcher_version, " 2.9 ");
    EXPECT_EQ(manifest->installer_sha256, " " + digest);
    EXPECT_EQ(manifest->notes, std::nullopt);
    EXPECT_EQ(expected_installer_digest(*manifest), digest);
}

TEST(LauncherUpdateManifest, digest_form_is_checked_without_the_white_space_at_its_ends)
{
    struct Case {
        std::string sha;
        bool accepted;
    };
    // The case with a blank in the middle has 32 + 1 + 31 = 64 characters, so its length is right
    // and the character check has to refuse it. Upper case passes, and 'g' is the first letter
    // past the hexadecimal ones.
    Case const cases[] = {
        { std::string(64, 'F'), true },
        { " " + digest + "\n", true },
        { std::string(63, 'a'), false },
        { std::string(65, 'a'), false },
        { std::string(63, 'a') + "g", false },
        { std::string(32, 'a') + " " + std::string(31, 'a'), false },
    };
    for (auto const& entry : cases) {
        // Built by hand to reach the digest check without the parser.
        LauncherUpdateManifest const manifest { "3", "u", entry.sha, std::nullopt };
        auto const checked = check_installer_sha256(manifest);
        EXPECT_EQ(checked.has_value(), entry.accepted) << '"' << entry.sha << '"';
        if (!checked) {
            EXPECT_EQ(checked.error(),
                "Invalid launcher update manifest: installerSha256 must contain exactly 64 hexadecimal "
                "characters");
        }
    }
}

// The environment comes before the configuration, and the built-in address is last. A layer counts
// as unset when it is absent, empty or blank.
TEST(LauncherUpdateManifest, address_layers_take_the_first_that_holds_more_than_white_space)
{
    core::LauncherConfig config;
    config.launcher_update_manifest_url = "https://config/m.json";
    core::LauncherConfig blank;
    blank.launcher_update_manifest_url = "   ";
    auto const builtin = choose_launcher_update_manifest_url(std::nullopt, std::nullopt);
    EXPECT_TRUE(builtin.starts_with("https://"));
    EXPECT_TRUE(builtin.ends_with("/launcher/launcher-manifest.json"));
    // Blanks matter just for choosing the layer: the chosen address comes back with its own blanks
    // still there.
    EXPECT_EQ(choose_launcher_update_manifest_url(" https://env/m.json ", config), " https://env/m.json ");
    EXPECT_EQ(choose_launcher_update_manifest_url("", config), "https://config/m.json");
    // U+3000 is the ideographic space, so the blank test must know Unicode white space and not
    // just ASCII.
    EXPECT_EQ(choose_launcher_update_manifest_url("  \u3000", config), "https://config/m.json");
    EXPECT_EQ(choose_launcher_update_manifest_url(std::nullopt, blank), builtin);
    EXPECT_EQ(choose_launcher_update_manifest_url(std::nullopt, core::LauncherConfig {}), builtin);
}

TEST(LauncherUpdateStatus, offered_versions_compare_with_the_launchers_own)
{
    struct Case {
        char const* offered;
        bool newer;
    };
    Case const cases[] = { { "2.8.59", false }, { "2.8.60", true }, { "2.9", true }, { "2.8.59.1", true },
        { "3", true }, { "2.8.5", false }, { "2.8.59-beta", false }, { "1.0", false } };
    for (auto const& entry : cases) {
        auto const status = status_for_manifest({ entry.offered, "u", digest, std::nullopt });
        EXPECT_EQ(status.update_available, entry.newer) << entry.offered;
        EXPECT_EQ(status.message,
            entry.newer ? "Доступна новая версия лаунчера " + std::string(entry.offered)
                        : "Установлена актуальная версия лаунчера")
            << entry.offered;
    }
}

TEST(LauncherUpdateStatus, every_answer_writes_all_six_keys_in_order_with_null_for_what_is_missing)
{
    auto const disabled = json::write_value(update_checks_disabled_status());
    ASSERT_TRUE(disabled);
    // The compact text is compared whole, which fixes the key order and shows that missing values
    // are written as null instead of being left out. The second literal needs the `j` delimiter
    // because its text holds `)"`, which would end a plain raw string early.
    EXPECT_EQ(json::to_compact(*disabled),
        R"({"currentVersion":"2.8.59","latestVersion":null,"updateAvailable":false,"downloadUrl":null,"notes":null,)"
        R"j("message":"Проверка обновлений отключена (debqa)"})j");
    auto const offered = json::write_value(status_for_manifest({ "3.0", "https://u", digest, "Новое" }));
    ASSERT_TRUE(offered);
    EXPECT_EQ(json::to_compact(*offered),
        R"({"currentVersion":"2.8.59","latestVersion":"3.0","updateAvailable":true,"downloadUrl":"https://u",)"
        R"("notes":"Новое","message":"Доступна новая версия лаунчера 3.0"})");
}

TEST(LauncherUpdateInstall, extension_of_the_download_address_decides_the_file_name)
{
    struct Case {
        char const* url;
        char const* extension;
    };
    // The query is cut off first, so "setup.MSI?x=1.exe" gives "MSI" in its own case. The dot must
    // lie in the last part of the path, where a backslash separates as well: "a.b\setup" has no
    // extension. A missing extension, or a name that just begins with a dot, falls back to "exe",
    // but a dot at the end gives an empty one.
    Case const cases[] = {
        { "https://cdn/x/setup.MSI?x=1.exe", "MSI" },
        { "https://cdn/x/Tervak.exe", "exe" },
        { "https://cdn/x/download", "exe" },
        { "https://cdn/x/download/", "exe" },
        { "https://cdn/x/a.b\\setup", "exe" },
        { "https://cdn/x/.hidden", "exe" },
        { "https://cdn/x/setup.", "" },
        { "https://cdn/x/pack.zip", "zip" },
    };
    for (auto const& entry : cases)
        EXPECT_EQ(download_extension(entry.url), entry.extension) << entry.url;
    EXPECT_EQ(launcher_download_file_name("2.9.0", "exe"), "tervak-launcher-setup-2.9.0.exe");
    // The version comes from the manifest and must not lead out of the download folder.
    // Separators, characters that Windows forbids in names and the control character each become
    // one '-': the seven after "b" give seven dashes. Dots stay, as they do no harm without a
    // separator.
    EXPECT_EQ(launcher_download_file_name("../..\\a:b*?\"<>|\x01", "MSI"),
        "tervak-launcher-setup-..-..-a-b-------.MSI");
}

} // namespace
} // namespace tervak::self_management
