/*
 * Checks how a staged update is named and filled: the folder name made from version and manifest
 * fingerprint, the staged copies of unchanged files, the removal of paths, the roots of a manifest
 * and the name of a partial download. The naming tests work on plain values and compare exact
 * texts, since a changed name would orphan what was staged under the old one. The staging and
 * removal tests use real files in a temporary folder. Some of them go through a file system that
 * fails a chosen operation, which is how the fallback from hard link to copy and the error texts
 * are reached.
 */
#include "game/update_staging.h"

#include "game/manifest_roots.h"
#include "game/partial_download_path.h"
#include "game/path_removal.h"
#include "platform/os_error.h"
#include "support/fault_injecting_file_system.h"
#include "support/fixture_files.h"
#include "support/temporary_folder.h"

#include "support/failure_of.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace {

using namespace tervak;
using namespace tervak::game;
using tervak::platform::FaultInjectingFileSystem;
using tervak::platform::FileOperation;
namespace fs = std::filesystem;

// Mixes the awkward cases of the byte layout in one manifest: a space in the version, an
// upper-case digest, a backslash in a path, a size of 0, a digest that is too short, and a chunk
// size on one file but not the other. Changing a value that the fingerprint covers changes the
// expected digest below as well.
GameManifest fingerprint_fixture()
{
    std::string upper_digest;
    for (int i = 0; i < 32; ++i)
        upper_digest += "AB";
    GameManifest manifest;
    manifest.game_version = "1.2.0 beta";
    manifest.files = {
        { "Tervak/a.pak", "https://cdn.test/a", 1000, upper_digest, std::nullopt },
        { "b\\c", "https://cdn.test/b", 0, "e3b0", 4096 },
    };
    return manifest;
}

TEST(VersionFolderName, keeps_one_character_for_every_character_of_the_version)
{
    // Letters, digits, dots and hyphens stay, while plus, underscore, space and both slashes each
    // become a hyphen.
    EXPECT_EQ(sanitize_version_name("1.2.3-beta+build.7"), "1.2.3-beta-build.7");
    EXPECT_EQ(sanitize_version_name("1.2_3"), "1.2-3");
    EXPECT_EQ(sanitize_version_name("1 2"), "1-2");
    // Counted in characters, not bytes: six Cyrillic letters take 12 bytes in UTF-8 but give six
    // hyphens. The four-byte character further down gives one.
    EXPECT_EQ(sanitize_version_name("версия1"), "------1");
    EXPECT_EQ(sanitize_version_name("a/../b\\c"), "a-..-b-c");
    EXPECT_EQ(sanitize_version_name("\xF0\x9F\x98\x80x"), "-x");
    EXPECT_EQ(sanitize_version_name(""), "");
}

TEST(UpdateStaging, the_folder_name_is_the_safe_version_and_16_digits_of_the_manifest_fingerprint)
{
    auto const manifest = fingerprint_fixture();
    // Worked out apart from the code, from the byte layout.
    EXPECT_EQ(
        manifest_fingerprint(manifest), "25634be317d34f3d064b1a88003c4b07b95c01e69aae6094b533cd5cbd99853d");
    // The space of "1.2.0 beta" becomes a hyphen, and the first 16 of the 64 fingerprint digits
    // follow.
    EXPECT_EQ(update_folder_name(manifest), "1.2.0-beta-25634be317d34f3d");
    EXPECT_EQ(prepare_update_staging("/games/tervak", manifest),
        fs::path("/games/tervak/.tervak-update/1.2.0-beta-25634be317d34f3d/staging"));
}

TEST(UpdateStaging, only_a_change_of_addresses_or_chunk_sizes_keeps_the_staging_folder)
{
    auto const base = fingerprint_fixture();
    auto const folder = update_folder_name(base);

    // Where a file is fetched from and in what chunks does not alter its bytes, so files already
    // staged stay usable after such a change.
    auto moved = base;
    moved.files[0].url = "https://mirror.test/a";
    moved.files[1].chunk_size = std::nullopt;
    moved.schema_version = 3;
    moved.required_launcher_version = "9.9.9";
    moved.patch_catalog_url = "https://cdn.test/patches.json";
    EXPECT_EQ(update_folder_name(moved), folder);

    // Each entry changes one thing that the name depends on. Letter case counts in paths and
    // digests, and so does the order of the files.
    std::vector<std::function<void(GameManifest&)>> const changes {
        [](GameManifest& m) { m.game_version = "1.2.1 beta"; },
        [](GameManifest& m) { m.executable = "Tervak/Other.exe"; },
        [](GameManifest& m) { m.files[0].path = "Tervak/A.pak"; },
        [](GameManifest& m) { m.files[0].size = 1001; },
        [](GameManifest& m) { m.files[1].sha256 = "E3B0"; },
        [](GameManifest& m) { std::swap(m.files[0], m.files[1]); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        auto changed = base;
        changes[i](changed);
        EXPECT_NE(update_folder_name(changed), folder) << "change " << i;
    }
}

TEST(UpdateStaging, the_update_area_is_two_levels_above_the_staging_folder)
{
    EXPECT_EQ(update_area_of_staging("/g/.tervak-update/v-1/staging").value(), fs::path("/g/.tervak-update"));
    // Two steps up from "v/staging" lead to "v" and then to the empty path, which is still an
    // answer. A failure needs a step that has no parent to go to: the first step for "/" and "",
    // the second for "/staging" and "staging".
    EXPECT_EQ(update_area_of_staging("v/staging").value(), fs::path(""));
    EXPECT_EQ(update_area_of_staging("/").error(), "Некорректный каталог незавершённого обновления");
    EXPECT_EQ(update_area_of_staging("").error(), "Некорректный каталог незавершённого обновления");
    EXPECT_EQ(update_area_of_staging("/staging").error(),
        "Некорректный корневой каталог незавершённого обновления");
    EXPECT_EQ(
        update_area_of_staging("staging").error(), "Некорректный корневой каталог незавершённого обновления");
}

// The order of the members matters: installed is written into folder, so folder has to be
// constructed first. The staged path is only a name here, and each test decides whether an old
// file lies there.
struct StagedFiles {
    test::TemporaryFolder folder;
    fs::path installed = test::write_fixture_file(folder.path(), "game/Tervak/a.pak", "unchanged bytes");
    fs::path staged = folder.path() / "staging" / "Tervak" / "a.pak";
};

// Two names with the same inode number on one file system are hard links to one file, which equal
// contents alone would not show.
ino_t inode_of(fs::path const& path)
{
    struct stat status { };
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_ino;
}

TEST(StageUnchangedFile, links_the_installed_file_in_place_of_a_stale_staged_one)
{
    StagedFiles files;
    // A hard link cannot be made over an existing name, so this file must be removed before the
    // link.
    test::write_fixture_file(files.folder.path(), "staging/Tervak/a.pak", "stale download");
    ASSERT_TRUE(stage_unchanged_file(files.installed, files.staged));
    EXPECT_EQ(inode_of(files.staged), inode_of(files.installed));
    EXPECT_EQ(test::read_whole_file(files.staged), "unchanged bytes");
}

TEST(StageUnchangedFile, copies_when_no_hard_link_can_be_made)
{
    StagedFiles files;
    FaultInjectingFileSystem faulty;
    // EXDEV is what the system answers for a link across two file systems.
    faulty.fail_nth(1, EXDEV, FileOperation::hard_link);
    ASSERT_TRUE(stage_unchanged_file(files.installed, files.staged, faulty));
    EXPECT_NE(inode_of(files.staged), inode_of(files.installed));
    EXPECT_EQ(test::read_whole_file(files.staged), "unchanged bytes");
}

TEST(StageUnchangedFile, answers_the_failing_step_in_its_own_words)
{
    struct Case {
        FileOperation operation;
        std::string text;
    };
    Case const cases[] = {
        { FileOperation::create_directories, "Не удалось создать staging-каталог: " },
        { FileOperation::copy_file, "Не удалось подготовить неизменённый файл: " },
    };
    for (auto const& c : cases) {
        StagedFiles files;
        test::write_fixture_file(files.folder.path(), "staging/Tervak/a.pak", "stale download");
        FaultInjectingFileSystem faulty;
        faulty.fail_nth(1, EACCES, c.operation);
        // Without this second fault the link would succeed and the copy_file case would never
        // reach its copy. The expected text carries EACCES, so the failed link itself is not what
        // gets reported.
        faulty.fail_nth(1, EXDEV, FileOperation::hard_link);
        auto const staged = stage_unchanged_file(files.installed, files.staged, faulty);
        ASSERT_FALSE(staged);
        EXPECT_EQ(staged.error(), c.text + platform::os_error_text(EACCES));
    }
    StagedFiles files;
    test::write_fixture_file(files.folder.path(), "staging/Tervak/a.pak", "stale download");
    FaultInjectingFileSystem faulty;
    // No fault on the link is needed here, because removing the stale file comes before it.
    faulty.fail_nth(1, EACCES, FileOperation::remove_file);
    EXPECT_EQ(stage_unchanged_file(files.installed, files.staged, faulty).error(),
        "Не удалось удалить " + files.staged.string() + ": " + platform::os_error_text(EACCES));
}

TEST(RemovePath, removes_a_file_a_whole_folder_or_a_link_and_passes_over_nothing)
{
    test::TemporaryFolder folder;
    auto const root = folder.path();
    test::write_fixture_file(root, "tree/a/b/c.txt", "c");
    test::write_fixture_file(root, "file.txt", "f");
    test::write_fixture_file(root, "elsewhere/keep.txt", "keep");
    fs::create_directory_symlink(root / "elsewhere", root / "link");
    fs::create_symlink(root / "missing", root / "dangling");

    for (auto const* name : { "tree", "file.txt", "link", "dangling", "never-there" }) {
        EXPECT_TRUE(remove_path(root / name)) << name;
        // symlink_status looks at the link itself. A plain exists follows it and would call
        // "dangling" gone even if the link were still there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / name))) << name;
    }
    // Removing "link" must not reach through to the folder it points to.
    EXPECT_EQ(test::read_whole_file(root / "elsewhere/keep.txt"), "keep");

    FaultInjectingFileSystem faulty;
    faulty.fail_nth(1, EBUSY, FileOperation::remove_tree);
    EXPECT_EQ(remove_path(root / "elsewhere", faulty).error(),
        "Не удалось удалить " + (root / "elsewhere").string() + ": " + platform::os_error_text(EBUSY));
}

TEST(ManifestRoots, are_the_first_components_in_order_of_first_appearance)
{
    GameManifest manifest;
    for (auto const* path : { "Tervak/Binaries/a.exe", "readme.txt", "Tervak\\Content\\b.pak", "tervak/c",
             "x//y", "Extras/./z", "...", "a..b" })
        manifest.files.push_back({ path, "", 0, "", std::nullopt });
    // "Tervak\Content\b.pak" adds nothing, as a backslash separates too and Tervak is already
    // listed. "tervak" is a root of its own because case is kept, and "..." and "a..b" are
    // ordinary names.
    EXPECT_EQ(manifest_roots(manifest).value(),
        (std::vector<std::string> { "Tervak", "readme.txt", "tervak", "x", "Extras", "...", "a..b" }));
}

TEST(ManifestRoots, refuse_a_first_component_that_is_not_a_plain_name)
{
    // The explicit length 5 keeps the zero byte inside the string, which would otherwise end after
    // "a".
    std::vector<std::string> const refused { "../x", "..", ".", "./x", ".\\x", "/x", "\\x", "C:/x", "c:x",
        "C:", "//srv/share/x", "", std::string("a\0b/c", 5), "\xff/x" };
    for (auto const& path : refused) {
        GameManifest manifest;
        // The good path comes first, so one bad entry is enough to refuse the whole manifest.
        manifest.files = { { "ok/file", "", 0, "", std::nullopt }, { path, "", 0, "", std::nullopt } };
        EXPECT_EQ(test::failure_of(manifest_roots(manifest)), "Некорректный путь файла в manifest: " + path)
            << path;
    }
    EXPECT_EQ(
        test::failure_of(manifest_roots(GameManifest {})), "Файловый manifest не содержит игровых файлов");
}

TEST(PartialDownloadPath, names_the_file_beside_the_target_after_16_bytes_of_the_digest)
{
    std::string const digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    EXPECT_EQ(partial_download_path("/s/Tervak/a.pak", digest).value(),
        fs::path("/s/Tervak/a.pak.partial.0123456789abcdef"));
    // A digest shorter than 16 bytes is used as it is.
    EXPECT_EQ(partial_download_path("/s/a.pak", "abc").value(), fs::path("/s/a.pak.partial.abc"));
    // Byte 16 inside a character: the whole text.
    EXPECT_EQ(partial_download_path("/s/a", "0123456789abcdeЖz").value(),
        fs::path("/s/a.partial.0123456789abcdeЖz"));
    // None of these ends in a usable file name: it is empty, "..", or not valid UTF-8.
    for (auto const* target : { "/s/", "/", "", "/s/..", "/s/\xff" })
        EXPECT_EQ(test::failure_of(partial_download_path(target, digest)),
            std::string("Некорректное имя файла: ") + target);
}

} // namespace
