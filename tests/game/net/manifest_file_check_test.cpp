/*
 * Runs the manifest check against a local content server and compares the staging folder, the
 * server's request log and the emitted progress afterwards. The fixture lays out a game folder and
 * a staging folder inside it, and its check helper packs them with the target and installed
 * manifests into one run. A test first serves files, which fills the target manifest, then
 * installs or stages bytes, then runs the check. Faults on the server slow or refuse chosen files,
 * so overlap between downloads and the stop after a failure can be observed.
 */
#include "game/manifest_file_check.h"
#include "game/net/download_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <thread>

using namespace tervak::game;
using namespace tervak::test;
using namespace std::chrono_literals;
using tervak::test::CdnFault;
using tervak::test::patterned_bytes;
using tervak::test::read_whole_file;
using tervak::test::write_fixture_file;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

// Two paths on one file system with the same inode number name the same file, which tells a hard
// link from a copy holding equal bytes.
ino_t inode_of(std::filesystem::path const& path)
{
    struct stat info { };
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

class ManifestCheckTest : public DownloadTest {
protected:
    std::filesystem::path game_dir() const { return folder.path() / "game"; }
    std::filesystem::path staging_dir() const
    {
        return folder.path() / "game/.tervak-update/2-0123456789abcdef/staging";
    }

    void install(std::string const& path, std::string const& bytes)
    {
        write_fixture_file(game_dir(), path, bytes);
    }
    void stage(std::string const& path, std::string const& bytes)
    {
        write_fixture_file(staging_dir(), path, bytes);
    }

    tervak::Result<void> check(GameManifest const& target, std::optional<GameManifest> const& installed,
        ProgressWorkflow workflow, std::set<std::string> const& skip = {})
    {
        FileSyncRun const run { .game_dir = game_dir(),
            .staging_dir = staging_dir(),
            .installed = installed,
            .target = target,
            .workflow = workflow,
            .reuse = InstalledFileReuse::allowed };
        // The goal callback takes the lock, so goals may arrive from more than one thread. The
        // tests read the list without the lock, after the check has returned.
        FileCheckServices const services { .window = emitter,
            .goals =
                [this](std::string_view goal) {
                    std::lock_guard const lock(goals_mutex);
                    goals.emplace_back(goal);
                },
            .environment = { .download = this->environment(), .client = { .ca_file = cdn().ca_file() } } };
        return check_manifest_files(run, services, skip);
    }

    // Repeats are kept: a file fetched in several ranges appears once for each request it took.
    std::vector<std::string> requested_paths()
    {
        std::vector<std::string> paths;
        for (auto const& request : cdn().requests())
            paths.push_back(request.path);
        return paths;
    }

    std::mutex goals_mutex;
    std::vector<std::string> goals;
};

} // namespace

TEST_F(ManifestCheckTest, installed_files_are_linked_a_staged_file_is_kept_and_only_the_rest_is_downloaded)
{
    auto const unchanged = patterned_bytes(300'000, 1);
    auto const rebuilt = patterned_bytes(200'000, 2);
    auto const unlisted = patterned_bytes(100'000, 3);
    auto const kept = patterned_bytes(50'000, 4);
    GameManifest target;
    target.game_version = "2";
    // The third argument on fresh2.pak splits its 600,000 bytes into chunks of 262,144, which
    // makes two full chunks and a shorter third, hence three requests below.
    target.files = {
        serve("unchanged.pak", unchanged),
        serve("unread.pak", rebuilt),
        serve("unlisted.pak", unlisted),
        serve("kept.pak", kept),
        serve("stale.pak", patterned_bytes(400'000, 5)),
        serve("Sub/fresh1.pak", patterned_bytes(500'000, 6)),
        serve("Sub/fresh2.pak", patterned_bytes(600'000, 7), 262'144),
        serve("empty.ini", ""),
    };
    // The slowed bodies keep the downloads open long enough to overlap. At 1,000,000 bytes per
    // second the 400,000 bytes of stale.pak take about 0.4 s, so the lower bound on requests in
    // flight can be met.
    for (auto const& name : { "stale.pak", "Sub/fresh1.pak", "Sub/fresh2.pak" })
        cdn().set_fault(std::string("/game/") + name, { .drip_bytes_per_second = 1'000'000 });
    install("Tervak/unchanged.pak", unchanged);
    // Listed unchanged but damaged on disk: linked without being read, so the
    // damage stays for the final check to find.
    install("Tervak/unread.pak", std::string(rebuilt.size(), 'x'));
    install("Tervak/unlisted.pak", unlisted);
    // The staged copy has the target's bytes and needs no request, while the staged stale.pak
    // below has other bytes and has to be fetched again.
    stage("Tervak/kept.pak", kept);
    stage("Tervak/stale.pak", "not the file");
    GameManifest installed;
    installed.game_version = "1";
    // These are the first three target entries in the order listed above, so index 2 is
    // unlisted.pak. The first two keep the target's digests and count as unchanged between the
    // versions.
    installed.files = { target.files[0], target.files[1], target.files[2] };
    installed.files[2].sha256 = std::string(64, '0'); // listed with another digest: hashed first

    ASSERT_TRUE(check(target, installed, ProgressWorkflow::install));

    // One request each for stale.pak and fresh1.pak and three for fresh2.pak. The empty file
    // causes none, as there are no bytes to ask for.
    EXPECT_THAT(requested_paths(),
        UnorderedElementsAre("/game/stale.pak", "/game/Sub/fresh1.pak", "/game/Sub/fresh2.pak",
            "/game/Sub/fresh2.pak", "/game/Sub/fresh2.pak"));
    // Equal inodes prove linking. For unlisted.pak this also shows that a differing digest in the
    // old manifest does not force a download when the bytes on disk match the target.
    for (auto const* path : { "Tervak/unchanged.pak", "Tervak/unread.pak", "Tervak/unlisted.pak" })
        EXPECT_EQ(inode_of(staging_dir() / path), inode_of(game_dir() / path)) << path;
    EXPECT_EQ(read_whole_file(staging_dir() / "Tervak/unread.pak"), std::string(rebuilt.size(), 'x'));
    for (auto const& file : target.files) {
        // This file still holds the damaged bytes it was linked with, so its digest cannot match
        // the manifest.
        if (file.path != "Tervak/unread.pak") {
            EXPECT_EQ(tervak::core::sha256_hex(read_whole_file(staging_dir() / file.path)), file.sha256)
                << file.path;
        }
    }
    // Three is the ceiling for requests at a time, and at least two show that the downloads did
    // run in parallel.
    EXPECT_LE(cdn().max_requests_in_flight(), 3);
    EXPECT_GE(cdn().max_requests_in_flight(), 2);
    // Each goal comes once although several files advance together. The matcher leaves the order
    // open.
    EXPECT_THAT(goals, UnorderedElementsAre("GameDownload25", "GameDownload50", "GameDownload75"));

    auto const seen = messages();
    EXPECT_EQ(seen.front(), "Подготовка списка файлов для проверки");
    EXPECT_EQ(seen.back(), "Все файлы игры проверены");
    EXPECT_THAT(seen, ::testing::Contains("Проверка существующего файла 1/8: Tervak/unchanged.pak"));
    EXPECT_THAT(seen, ::testing::Contains("Проверен файл 4/8: Tervak/kept.pak"));
    auto const last = emitter->payloads().back();
    EXPECT_EQ(last["completedBytes"], last["totalBytes"]);
    EXPECT_EQ(last["progress"], 100.0);
}

// The file is downloaded in full, so progress passes every quarter. The empty goal list therefore
// comes from the update workflow and not from a lack of progress.
TEST_F(ManifestCheckTest, only_an_install_raises_the_download_goals)
{
    GameManifest target;
    target.game_version = "2";
    target.files = { serve("a.pak", patterned_bytes(100'000)) };
    ASSERT_TRUE(check(target, std::nullopt, ProgressWorkflow::update));
    EXPECT_TRUE(goals.empty());
    EXPECT_EQ(emitter->payloads().back()["workflow"], "update");
}

TEST_F(ManifestCheckTest, the_first_failing_file_ends_the_check_stops_its_siblings_and_starts_no_further_file)
{
    GameManifest target;
    target.game_version = "2";
    // The order matters: with three downloads at a time A, B and C start together, and D has to
    // wait for a free slot.
    target.files = {
        serve("A.pak", patterned_bytes(2'000'000, 1)),
        serve("B.pak", patterned_bytes(1000, 2)),
        serve("C.pak", patterned_bytes(2'000'000, 3)),
        serve("D.pak", patterned_bytes(1000, 4)),
    };
    // At 100,000 bytes per second each of these 2,000,000-byte files needs 20 s, so both are still
    // running when B is refused.
    for (auto const* name : { "/game/A.pak", "/game/C.pak" })
        cdn().set_fault(name, { .drip_bytes_per_second = 100'000 });
    // B is refused once A and C are well under way.
    cdn().set_fault("/game/B.pak", { .status_sequence = { 403 } });
    use_real_time();
    auto const started = std::chrono::steady_clock::now();
    auto const result = check(target, std::nullopt, ProgressWorkflow::install);
    auto const took = std::chrono::steady_clock::now() - started;

    ASSERT_FALSE(result);
    // The error is the one from B, not the stop that A and C ran into because of it.
    EXPECT_EQ(result.error(), "Игровой файл недоступен (Tervak/B.pak): 403 Forbidden");
    EXPECT_LT(took, 5s); // A and C alone would take 20 s
    // The failure of B frees a slot, but the check must not hand it to D.
    EXPECT_TRUE(cdn().requests_for("/game/D.pak").empty());
    // Unfinished bytes stay under the partial name, so a half-written file does not appear under
    // its final one.
    for (auto const* name : { "A.pak", "C.pak" })
        EXPECT_FALSE(std::filesystem::exists(staging_dir() / "Tervak" / name)) << name;
    // Joined: nothing writes any more once the check has answered.
    auto const a_partial
        = staging_dir() / "Tervak" / ("A.pak.partial." + target.files[0].sha256.substr(0, 16));
    std::error_code error;
    auto const written = std::filesystem::file_size(a_partial, error);
    // At the slowed rate a download still running would receive about 30,000 more bytes in this
    // time, so an unchanged size shows that the writer has stopped.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(std::filesystem::file_size(a_partial, error), written);
}
