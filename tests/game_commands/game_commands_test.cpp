/*
 * Runs the install, update, verify, delete and update-check commands end to end against a test CDN
 * and a temporary launcher home, then compares the game folder, persisted state, requests,
 * progress events and error texts with what is expected. A test publishes a tree of paths and
 * bytes as files plus a manifest, calls a command with the context the fixture builds, and
 * compares digests. File systems that journal, disturb or block operations go in through the
 * context's download options. A commit leaves the old tree to a removal in the background, so the
 * tests take the update area's turn before they look there or let the home folder go.
 */
#include "core/data_folder.h"
#include "core/persisted_state_store.h"
#include "core/sha256_hex.h"
#include "game/discarded_backup.h"
#include "game/download_flags.h"
#include "game/game_manifest.h"
#include "game/installed_game_manifest.h"
#include "game/observed_file_system.h"
#include "game/progress_fakes.h"
#include "game/update_fixture.h"
#include "game/update_staging.h"
#include "game_commands/check_game_update.h"
#include "game_commands/delete_game.h"
#include "game_commands/game_file_operation_guard.h"
#include "game_commands/game_file_sync.h"
#include "game_commands/install_or_update.h"
#include "game_commands/verify_game_files.h"
#include "support/cdn_test.h"
#include "support/fault_injecting_file_system.h"
#include "support/fixture_files.h"
#include "support/mount_namespace.h"
#include "support/temporary_folder.h"
#include "support/temporary_launcher_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

namespace tervak::game_commands {
namespace {

using namespace tervak::game;
using namespace tervak::test;

using Tree = std::map<std::string, std::string>; // manifest path -> bytes

// The bytes follow from size and seed alone, and two seeds differ at each position. Without the i
// / 251 term the pattern would repeat every 256 bytes and chunks of a large file would be equal:
// with seed 'l' (108), byte 0 is 108, byte 256 is 109 and byte 65536 is 113, so a chunk written at
// the wrong offset changes the digest.
std::string patterned(std::size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(static_cast<std::size_t>(seed) + i * 7 + i / 251);
    return bytes;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so a check that
// must tell the two apart has to look at the names as well, as tree_digests does by walking the
// folder.
std::string read_bytes(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every regular file below `root` but the update area with its digest, by relative path.
std::map<std::string, std::string> tree_digests(std::filesystem::path const& root)
{
    // The walk goes through the update area too, which the removal of the
    // old tree that the last commit set aside may still be changing.
    (void)game::UpdateAreaTurn::take();
    std::map<std::string, std::string> digests;
    // A root that is not there gives an empty map, which is what a test expects of a folder that
    // holds no files.
    if (!std::filesystem::exists(root))
        return digests;
    // The iterator does not descend into linked folders, so files behind a link are left out and a
    // tree reached through one does not pass for an installed one. Folders get no entry either: an
    // emptied folder left behind makes no difference to the comparison.
    for (auto const& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file()
            && !entry.path().lexically_relative(root).string().starts_with(".tervak-update"))
            digests[std::filesystem::relative(entry.path(), root).generic_string()]
                = core::sha256_hex(read_bytes(entry.path()));
    return digests;
}

// publish names this path as the executable and version_one holds a file at it, so the look for
// the executable after the commit succeeds unless a test changes the manifest.
std::string const executable = "Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe";

// The sizes cover the cases of a download: with the 65536-byte chunks of publish, large.pak needs
// five (four make 262144, which leaves 37856), the other files fit into one, and empty.bin has no
// bytes at all. The five files come to 308100 bytes, the total the final check reports.
Tree version_one()
{
    return { { executable, patterned(3000, 'e') }, { "Tervak/empty.bin", "" },
        { "Tervak/Content/Paks/small.pak", patterned(100, 's') },
        { "Tervak/Content/Paks/deep/nested/large.pak", patterned(300'000, 'l') },
        { "Tervak/unchanged.dat", patterned(5000, 'u') } };
}

// Each test gets its own home folder, served files and recorded events. The contexts it makes
// capture `this`, so a context must not be used after its test has ended.
class GameCommandsTest : public tervak::test::CdnTest {
protected:
    void SetUp() override
    {
        CdnTest::SetUp();
        // The cancel and cleanup flags belong to the process, not to the fixture. One left set by
        // an earlier test would cancel or refuse the commands of this one, so they are cleared
        // both here and in TearDown.
        DownloadFlagsCleared::clear();
        home.environment().set("TERVAK_GAME_VERSION_ORDER_URL", cdn().url("/order.json"));
        serve_order({ "1.0", "2.0" });
        auto state = core::load_persisted_state();
        ASSERT_TRUE(state) << state.error();
        // The folder the context resolves, so that an update record of it is
        // the one the state names.
        state->install_dir = game_dir().parent_path().string();
        ASSERT_TRUE(core::save_persisted_state(*state));
    }
    void TearDown() override
    {
        // The removal of the old tree that a commit set aside may still run
        // in the home folder that goes now.
        settled();
        DownloadFlagsCleared::clear();
    }

    // Once the removal of what the last commit set aside has ended.
    static void settled() { (void)game::UpdateAreaTurn::take(); }

    // The place in the list decides which version is newer, not its number: { "2.0", "1.0" } gives
    // 2.0 the order 1 and 1.0 the order 2, so 1.0 counts as the newer one. A later call replaces
    // the answer served before.
    void serve_order(std::vector<std::string> const& versions)
    {
        // The braces make an object because each element is a pair that starts with a string.
        // `versions` is made an array by name, so that push_back adds elements to it and an empty
        // list is still served as an array.
        nlohmann::ordered_json order { { "schemaVersion", 1 },
            { "versions", nlohmann::ordered_json::array() } };
        for (std::size_t i = 0; i < versions.size(); ++i)
            order["versions"].push_back({ { "gameVersion", versions[i] }, { "order", i + 1 } });
        fixture("/order.json", order.dump());
    }

    // Serves the files under /<version>/ and the manifest as /manifest.json.
    game::GameManifest publish(std::string const& version, Tree const& tree)
    {
        // The returned manifest equals the one served, so a test can compare it with the installed
        // one, or change it and serve it again. Its files follow the order of the map: for version
        // one the first is Tervak/Content/Paks/deep/nested/large.pak.
        game::GameManifest manifest;
        manifest.game_version = version;
        manifest.executable = executable;
        for (auto const& [path, bytes] : tree) {
            // The version is part of the URL, so a request shows which version a file came from.
            // It also means that an unchanged file has another URL in the next version while its
            // size and digest stay the same: an update that compared URLs would fetch it again.
            fixture("/" + version + "/" + path, bytes);
            manifest.files.push_back({ .path = path,
                .url = cdn().url("/" + version + "/" + path),
                .size = bytes.size(),
                .sha256 = core::sha256_hex(bytes),
                .chunk_size = 65536 });
        }
        // The manifest has one address for all versions, so the version published last is the one
        // a command sees. Publishing 1.0 after 2.0 is how a test offers a downgrade.
        fixture("/manifest.json", game::game_manifest_to_json(manifest).dump());
        home.environment().set("TERVAK_MANIFEST_URL", cdn().url("/manifest.json"));
        return manifest;
    }

    // Has the same shape as the result of tree_digests, so one comparison of the two finds a file
    // that is absent, extra or changed.
    std::map<std::string, std::string> expected_digests(Tree const& tree) const
    {
        std::map<std::string, std::string> digests;
        for (auto const& [path, bytes] : tree)
            digests[path] = core::sha256_hex(bytes);
        return digests;
    }

    // Describes a run that nothing stands in the way of: the player is signed in, the game is not
    // running and the game folder resolves. A test takes this and replaces the one callback or
    // option its case is about.
    GameCommandContext context()
    {
        GameCommandContext made { .window = window,
            .goals = [this](std::string_view goal) { goals.emplace_back(goal); },
            .signed_in = [] { return true; },
            .launcher_state =
                [] {
                    // A fixed answer, so that a test can recognise it in what install_or_update
                    // returns.
                    return Result<LauncherStateAnswer>(LauncherStateAnswer { { "state", true } });
                },
            .resolve_game_dir
            = [this](core::PersistedState const&) { return Result<std::filesystem::path>(game_dir()); },
            .forget_missing_installation = [](core::PersistedState&) { return Result<void>(); },
            .document_client = { .ca_file = cdn().ca_file() },
            .game_running = [] { return false; },
            .install_components
            = [this](game::ProgressWorkflow, core::PersistedState& state, std::filesystem::path const&,
                  std::string const& version) -> Result<void> {
                // The stage comes after the installation is recorded.
                components_runs.push_back(version + " over " + state.installed_version.value_or("nothing"));
                return {};
            } };
        // Documents and game files are fetched with separate client options. Both need the test
        // server's certificate authority, or one kind of request would fail its TLS check.
        made.file_check.client.ca_file = cdn().ca_file();
        made.file_check.download.timing = time.timing(); // retry waits pass at once
        return made;
    }

    // SetUp does not create this folder, so a test can tell from its existence whether a command
    // has written to the disk.
    std::filesystem::path game_dir() const { return home.root() / "games" / "tervak"; }

    // Picks the requests with /Tervak/ in their path, which leaves out the manifest, the version
    // order and files of other roots such as Redist/setup.bin. The order of arrival is kept, so
    // what follows a count taken earlier was fetched by a later run. A file that comes in chunks
    // can appear several times.
    std::vector<std::string> game_requests()
    {
        std::vector<std::string> paths;
        for (auto const& request : cdn().requests())
            if (request.path.find("/Tervak/") != std::string::npos)
                paths.push_back(request.path);
        return paths;
    }

    tervak::test::TemporaryLauncherHome home;
    FakeTime time;
    std::shared_ptr<RecordingEmitter> window = std::make_shared<RecordingEmitter>();
    std::vector<std::string> goals;
    // An entry holds the version given to the stage and the one the state had recorded by then.
    // "1.0 over 1.0" shows that the installation was recorded first; the other order would give
    // "1.0 over nothing".
    std::vector<std::string> components_runs;
};

TEST_F(GameCommandsTest, a_fresh_install_stages_verifies_and_commits_every_file_and_records_the_installation)
{
    auto const tree = version_one();
    auto const manifest = publish("1.0", tree);

    auto answer = install_or_update(context());

    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(tree_digests(game_dir()), expected_digests(tree));
    // The update area goes in the background after the command has answered, so without this wait
    // the next line could still find it.
    settled();
    EXPECT_FALSE(std::filesystem::exists(game_dir() / ".tervak-update"));
    auto installed = game::read_installed_game_manifest();
    // There are two layers: the read itself can fail, and a read that succeeds can find no
    // manifest. Both are checked before the double dereference below.
    ASSERT_TRUE(installed && *installed);
    EXPECT_TRUE(game::game_manifests_equal(**installed, manifest));
    auto const state = core::load_persisted_state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->installed_version, "1.0");
    EXPECT_EQ(state->current_path, game_dir().string());
    EXPECT_EQ(state->executable, executable);
    // A fresh install reports the quarter marks of the download. An update reports the same start
    // and finish goals with its own beside them and no quarter marks, as the update test expects.
    EXPECT_EQ(goals,
        (std::vector<std::string> { "GameDownloadStarted", "GameDownload25", "GameDownload50",
            "GameDownload75", "GameInstallFinished" }));
    auto const events = window->payloads();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front()["message"], "Подготовка установки игры");
    EXPECT_EQ(events.back()["message"], "Файлы игры готовы");
    EXPECT_EQ(events.back()["workflow"], "install");
    EXPECT_EQ(components_runs, std::vector<std::string> { "1.0 over 1.0" });
}

TEST_F(
    GameCommandsTest, the_commit_and_the_removal_of_the_emptied_update_area_go_through_the_runs_file_system)
{
    publish("1.0", version_one());
    // No fault is injected here; the object serves as a journal. An operation that went around the
    // pointer in the context would leave no record, and the checks below would fail.
    platform::FaultInjectingFileSystem files;
    auto observed = context();
    observed.file_check.download.files = &files;

    auto answer = install_or_update(observed);
    // The removal still works through `files` after the command has answered. It has to end before
    // the journal is read and before `files` is destroyed, so the wait also stands before the
    // first ASSERT, which can leave the test early.
    settled();

    ASSERT_TRUE(answer) << answer.error();
    auto const journal = files.journal();
    // An empty path leaves that side of the record unchecked. The rename is looked up by its
    // target alone, and the removal of the folder by its one path.
    auto const seen = [&](platform::FileOperation operation, std::filesystem::path const& second_path,
                          std::filesystem::path const& path) {
        return std::ranges::any_of(journal, [&](platform::FileOperationRecord const& record) {
            return record.operation == operation && (path.empty() || record.path == path)
                && (second_path.empty() || record.second_path == second_path);
        });
    };
    // A rename onto the top-level folder itself shows that the commit puts the whole root in place
    // at once rather than file by file.
    EXPECT_TRUE(seen(platform::FileOperation::rename, game_dir() / "Tervak", {}));
    EXPECT_TRUE(seen(platform::FileOperation::remove_folder, {}, game_dir() / ".tervak-update"));
    EXPECT_FALSE(std::filesystem::exists(game_dir() / ".tervak-update"));
}

TEST_F(GameCommandsTest,
    an_update_downloads_only_changed_files_and_a_downgrade_or_the_same_manifest_downloads_nothing)
{
    auto tree = version_one();
    publish("1.0", tree);
    ASSERT_TRUE(install_or_update(context()));
    auto const v1_requests = game_requests().size();

    tree["Tervak/Content/Paks/small.pak"] = patterned(120, 'S');
    tree["Tervak/added.bin"] = patterned(10, 'a');
    publish("2.0", tree);
    // Drops the goals of the first install, which would otherwise stand at the front of the list
    // compared below.
    goals.clear();
    auto updated = install_or_update(context());
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ(tree_digests(game_dir()), expected_digests(tree));
    // Two requests more: small.pak with its new content and added.bin. Each is smaller than one
    // chunk, so each takes one request.
    EXPECT_EQ(game_requests().size(), v1_requests + 2);
    EXPECT_EQ(goals,
        (std::vector<std::string> { "GameDownloadStarted", "UpdateDownloadStarted", "GameInstallFinished",
            "UpdateInstallFinished" }));

    auto const before = cdn().requests().size();
    ASSERT_TRUE(install_or_update(context())); // the same manifest again
    publish("1.0", version_one());
    ASSERT_TRUE(install_or_update(context())); // older by the order
    EXPECT_EQ(game_requests().size(), v1_requests + 2);
    EXPECT_EQ(tree_digests(game_dir()), expected_digests(tree));
    EXPECT_EQ(core::load_persisted_state()->installed_version, "2.0");
    // The repeated runs did ask the server for documents. Together with the unchanged count of
    // game requests this shows that they compared manifests and versions before they decided to
    // download nothing.
    EXPECT_GT(cdn().requests().size(), before);
}

TEST_F(GameCommandsTest, files_reached_through_a_link_in_the_game_folder_are_downloaded_not_taken_over)
{
    auto tree = version_one();
    publish("1.0", tree);
    ASSERT_TRUE(install_or_update(context()));
    auto const v1_requests = game_requests().size();
    // The game's folder is swapped for a link to a copy somewhere else.
    auto const elsewhere = home.root() / "elsewhere" / "Tervak";
    std::filesystem::create_directories(elsewhere.parent_path());
    // The rename moves the installed files themselves, not copies of them. Their digests still
    // match the manifest, so it is the link on the way, not their content, that must keep the run
    // from taking them over.
    std::filesystem::rename(game_dir() / "Tervak", elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, game_dir() / "Tervak");
    auto const outside_before = tree_digests(elsewhere);

    tree["Tervak/added.bin"] = patterned(10, 'a');
    publish("2.0", tree);
    auto const updated = install_or_update(context());

    ASSERT_TRUE(updated) << updated.error();
    EXPECT_FALSE(std::filesystem::is_symlink(game_dir() / "Tervak"));
    EXPECT_EQ(tree_digests(game_dir()), expected_digests(tree));
    // The baseline is counted in requests, not files, because large.pak takes several. Doubling it
    // stands for the complete second download and the one more is added.bin.
    EXPECT_EQ(game_requests().size(), 2 * v1_requests + 1); // every file again, and the new one
    EXPECT_EQ(tree_digests(elsewhere), outside_before);
    // A link count of 1 shows that no file out here was hard-linked into the new tree. With a
    // shared inode, a later write in the game folder would change the copy outside as well.
    for (auto const& entry : std::filesystem::recursive_directory_iterator(elsewhere)) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(std::filesystem::hard_link_count(entry.path()), 1u) << entry.path();
        }
    }
}

TEST_F(GameCommandsTest,
    a_link_planted_on_the_way_to_a_staged_file_stops_the_install_and_nothing_behind_it_changes)
{
    auto const tree = version_one();
    auto const manifest = publish("1.0", tree);
    // Asked for the path alone: it tells the test where a run for this manifest will stage its
    // files. Whatever the call leaves on the disk goes with the remove_all at the start of each
    // round.
    auto const staging = game::prepare_update_staging(game_dir(), manifest);
    auto const elsewhere = home.root() / "elsewhere";
    // An interrupted install left its staging folder; someone who can write
    // into the game folder puts a link in place of one of its folders.
    for (auto const& planted : { game_dir() / game::update_area_name, staging.parent_path(), staging,
             staging / "Tervak" / "Content" }) {
        SCOPED_TRACE(planted);
        // Each round starts without the link of the round before. remove_all deletes a link itself
        // and does not follow it, so clearing the game folder does not reach into `elsewhere`,
        // which is then cleared on its own.
        std::filesystem::remove_all(game_dir());
        std::filesystem::remove_all(elsewhere);
        std::filesystem::create_directories(planted.parent_path());
        std::filesystem::create_directories(elsewhere);
        {
            std::ofstream(elsewhere / "kept.bin") << "kept";
        }
        std::filesystem::create_directory_symlink(elsewhere, planted);

        auto const answer = install_or_update(context());

        ASSERT_FALSE(answer);
        // Error 40 is ELOOP on Linux. The text has to name the planted link, at whichever of the
        // four depths it lies, and not the file that was to be written beneath it.
        EXPECT_NE(answer.error().find(
                      "папка " + planted.string() + " является символической ссылкой (os error 40)"),
            std::string::npos)
            << answer.error();
        // The folder is listed as well as its one file read: a run that wrote through the link
        // could leave kept.bin as it was and still add files or folders beside it.
        std::vector<std::filesystem::path> behind;
        for (auto const& entry : std::filesystem::recursive_directory_iterator(elsewhere))
            behind.push_back(entry.path());
        EXPECT_EQ(behind, std::vector { elsewhere / "kept.bin" });
        EXPECT_EQ(read_bytes(elsewhere / "kept.bin"), "kept");
        EXPECT_FALSE(std::filesystem::exists(game_dir() / "Tervak"));
    }
}

TEST_F(GameCommandsTest, one_verification_restores_a_deleted_and_a_corrupted_file)
{
    auto const tree = version_one();
    publish("1.0", tree);
    ASSERT_TRUE(install_or_update(context()));
    std::filesystem::remove(game_dir() / "Tervak/Content/Paks/small.pak");
    std::ofstream(game_dir() / "Tervak/unchanged.dat", std::ios::binary) << patterned(5000, 'X');

    auto repaired = verify_game_files(context());

    ASSERT_TRUE(repaired) << repaired.error();
    EXPECT_EQ(tree_digests(game_dir()), expected_digests(tree));
    settled();
    EXPECT_FALSE(std::filesystem::exists(game_dir() / ".tervak-update"));
}

// How often the run opened each file of `tree` to read it, staged or installed.
std::map<std::string, int> reads_by_file(
    std::vector<platform::FileOperationRecord> const& journal, Tree const& tree)
{
    std::map<std::string, int> reads;
    // Starting each path at 0 keeps a file that was not opened in the result, so a test that
    // expects one read of each file fails on it instead of passing it over.
    for (auto const& [path, bytes] : tree)
        reads[path] = 0;
    // A record counts for a path when it ends with a slash and that path, whatever folder comes
    // before. The staged and the installed copy of Tervak/empty.bin therefore add to one count,
    // while a partial download, whose name goes on after the path, does not count.
    for (auto const& record : journal)
        if (record.operation == platform::FileOperation::open_for_reading)
            for (auto& [path, count] : reads)
                if (record.path.generic_string().ends_with("/" + path))
                    ++count;
    return reads;
}

TEST_F(GameCommandsTest, a_verification_reads_every_intact_file_once_and_repairs_every_damaged_one_in_one_run)
{
    auto const tree = version_one();
    publish("1.0", tree);
    ASSERT_TRUE(install_or_update(context()));
    settled();
    auto const installed_requests = game_requests().size();
    // Missing; damaged with its size kept, so only reading it tells; damaged
    // with another size.
    std::filesystem::remove(game_dir() / "Tervak/Content/Paks/small.pak");
    std::ofstream(game_dir() / "Tervak/unchanged.dat", std::ios::binary) << patterned(5000, 'X');
    std::ofstream(game_dir() / "Tervak/Content/Paks/deep/nested/large.pak", std::ios::binary) << "short";
    platform::FaultInjectingFileSystem files;
    auto observed = context();
    observed.file_check.download.files = &files;

    testing::internal::CaptureStderr();
    auto const repaired = verify_game_files(observed);
    // The capture has to end before the first ASSERT. Leaving the test in between would keep
    // standard error redirected, and GoogleTest allows one capture at a time.
    auto const diagnostics = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(repaired) << repaired.error();
    EXPECT_EQ(tree_digests(game_dir()), expected_digests(tree));
    // Only the damaged files come again (the large one in its chunks), each once.
    auto const requests = game_requests();
    // The parentheses matter: with braces the deduction would make a vector that holds the two
    // iterators instead of the strings between them.
    std::vector const again(
        requests.begin() + static_cast<std::ptrdiff_t>(installed_requests), requests.end());
    EXPECT_EQ(std::set(again.begin(), again.end()),
        (std::set<std::string> { "/1.0/Tervak/Content/Paks/small.pak", "/1.0/Tervak/unchanged.dat",
            "/1.0/Tervak/Content/Paks/deep/nested/large.pak" }));
    EXPECT_EQ(std::ranges::count(again, "/1.0/Tervak/unchanged.dat"), 1);
    auto const reads = reads_by_file(files.journal(), tree);
    // These two files were left intact, and one read each shows that the final check does not go
    // over them again because other files were repaired.
    for (auto const& path : { executable, std::string("Tervak/empty.bin") })
        EXPECT_EQ(reads.at(path), 1) << path;
    // The damaged file of the right size is found by the final check, fetched
    // again and read once more.
    EXPECT_EQ(reads.at("Tervak/unchanged.dat"), 2);
    EXPECT_NE(diagnostics.find("Game file integrity check failed for Tervak/unchanged.dat (final check): "
                               "Контрольная сумма игрового файла "),
        std::string::npos)
        << diagnostics;
}

// The operations of `journal` that change a name: what a run does when it
// moves, links, writes or removes files.
std::vector<platform::FileOperationRecord> changes_in(
    std::vector<platform::FileOperationRecord> const& journal)
{
    using platform::FileOperation;
    std::vector<platform::FileOperationRecord> changes;
    for (auto const& record : journal)
        switch (record.operation) {
        case FileOperation::write_file:
        case FileOperation::rename:
        case FileOperation::remove_file:
        case FileOperation::remove_folder:
        case FileOperation::remove_tree:
        case FileOperation::hard_link:
        case FileOperation::copy_file:
        case FileOperation::open_for_writing:
            changes.push_back(record);
            break;
        // Reads and status calls end here. An operation that changes names and is not in the list
        // above would end here too, and the tests that expect no change would not notice it, so a
        // new one has to be added to the list.
        default:
            break;
        }
    return changes;
}

// Compares the paths as text without touching the disk. Below /a/b, the path /a/b/c gives "c" and
// passes, while /a/x gives "../x" and does not. The folder itself gives "." and passes. The empty
// second path of an operation with one path gives an empty result against an absolute folder and
// does not pass.
bool lies_under(std::filesystem::path const& path, std::filesystem::path const& folder)
{
    auto const relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

TEST_F(
    GameCommandsTest, a_verification_of_an_intact_game_reads_each_file_once_where_it_lies_and_moves_nothing)
{
    auto const tree = version_one();
    publish("1.0", tree);
    ASSERT_TRUE(install_or_update(context()));
    settled();
    auto const installed_requests = game_requests().size();
    // What the game keeps in its own folders stays with an intact game.
    std::filesystem::create_directories(game_dir() / "Tervak/Saved");
    std::ofstream(game_dir() / "Tervak/Saved/settings.ini") << "mine";
    platform::FaultInjectingFileSystem files;
    auto observed = context();
    observed.file_check.download.files = &files;

    auto const verified = verify_game_files(observed);

    ASSERT_TRUE(verified) << verified.error();
    auto expected = expected_digests(tree);
    expected["Tervak/Saved/settings.ini"] = core::sha256_hex("mine");
    EXPECT_EQ(tree_digests(game_dir()), expected);
    EXPECT_EQ(game_requests().size(), installed_requests);
    for (auto const& [path, count] : reads_by_file(files.journal(), tree))
        EXPECT_EQ(count, 1) << path;
    // Nothing staged, linked, moved or recorded: no transaction, no commit.
    for (auto const& change : changes_in(files.journal()))
        ADD_FAILURE() << "operation " << static_cast<int>(change.operation) << " on " << change.path << " "
                      << change.second_path;
    EXPECT_FALSE(std::filesystem::exists(game_dir() / game::update_area_name));
    auto const events = window->payloads();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["message"], "Файлы игры готовы");
    EXPECT_EQ(std::ranges::count_if(events,
                  [](auto const& event) {
                      // The first two tests keep `get` to verification events, since it throws
                      // when the value is not a string. `template` is needed because the type of
                      // `event` is deduced.
                      return event["workflow"] == "repair" && event["activity"] == "verifying_game_files"
                          && event["message"].template get<std::string>().starts_with("Проверен файл ");
                  }),
        static_cast<std::ptrdiff_t>(tree.size()));
}

TEST_F(GameCommandsTest, a_repair_replaces_only_the_root_that_holds_a_damaged_file)
{
    auto tree = version_one();
    tree["Redist/setup.bin"] = patterned(700, 'r');
    tree["readme.txt"] = patterned(40, 't');
    publish("1.0", tree);
    ASSERT_TRUE(install_or_update(context()));
    settled();
    // A file of the player's in a root without damage. If the repair replaced that root as well,
    // Redist would turn up among the changed roots below.
    std::ofstream(game_dir() / "Redist/notes.txt") << "mine";
    std::ofstream(game_dir() / "Tervak/unchanged.dat", std::ios::binary) << patterned(5000, 'X');
    platform::FaultInjectingFileSystem files;
    auto observed = context();
    observed.file_check.download.files = &files;

    testing::internal::CaptureStderr();
    auto const repaired = verify_game_files(observed);
    (void)testing::internal::GetCapturedStderr();

    ASSERT_TRUE(repaired) << repaired.error();
    // The removal in the background still adds records through `files`, so it has to end before
    // the journal is walked and before `files` goes.
    settled();
    auto expected = expected_digests(tree);
    expected["Redist/notes.txt"] = core::sha256_hex("mine");
    EXPECT_EQ(tree_digests(game_dir()), expected);
    // The first part of a path below the game folder is its root: Tervak/unchanged.dat gives
    // Tervak. Both sides of a rename are looked at, so moving a root out counts as much as moving
    // one in. Paths in the update area are left out because the run does its own work there.
    std::set<std::filesystem::path> changed_roots;
    for (auto const& change : changes_in(files.journal()))
        for (auto const& path : { change.path, change.second_path })
            if (lies_under(path, game_dir()) && !lies_under(path, game_dir() / game::update_area_name))
                changed_roots.insert(*path.lexically_relative(game_dir()).begin());
    EXPECT_EQ(changed_roots, std::set<std::filesystem::path> { "Tervak" });
    EXPECT_FALSE(std::filesystem::exists(game_dir() / game::update_area_name));
    auto const installed = game::read_installed_game_manifest();
    ASSERT_TRUE(installed && *installed);
}

TEST_F(GameCommandsTest, a_fresh_install_looks_for_no_file_that_cannot_be_there_yet)
{
    auto const tree = version_one();
    publish("1.0", tree);
    platform::FaultInjectingFileSystem files;
    auto observed = context();
    observed.file_check.download.files = &files;

    auto const answer = install_or_update(observed);

    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(tree_digests(game_dir()), expected_digests(tree));
    // Each file's operations, on its installed, staged or partial name: it is
    // written (opened once for each request of a file fetched in chunks), put
    // in place and, once the final check has seen a file there, read once.
    using platform::FileOperation;
    for (auto const& [path, bytes] : tree) {
        std::vector<FileOperation> seen;
        for (auto const& record : files.journal()) {
            // The staged and installed names end with the manifest path, but a partial name
            // carries more text after .partial. and has to be searched for. A rename is recorded
            // under its source, so putting a download in place counts for the file, while the
            // commit's rename of the whole root matches none of them.
            auto const name = record.path.generic_string();
            bool const its_name
                = name.ends_with("/" + path) || name.find("/" + path + ".partial.") != std::string::npos;
            // Openings for writing that follow one another count as one, so the chunks of
            // large.pak give the same list as a file that came in a single request. Other
            // operations that repeat stay in the list and make the comparison fail.
            if (its_name
                && (seen.empty() || record.operation != FileOperation::open_for_writing
                    || seen.back() != FileOperation::open_for_writing))
                seen.push_back(record.operation);
        }
        EXPECT_EQ(seen,
            (std::vector { FileOperation::open_for_writing, FileOperation::rename, FileOperation::status,
                FileOperation::open_for_reading }))
            << path;
    }
}

TEST_F(GameCommandsTest, an_update_fetches_again_an_unchanged_file_that_was_damaged_in_place)
{
    auto tree = version_one();
    publish("1.0", tree);
    ASSERT_TRUE(install_or_update(context()));
    settled();
    // The installed manifest still lists it as it was: the update links it unread.
    std::ofstream(game_dir() / "Tervak/unchanged.dat", std::ios::binary) << patterned(5000, 'X');
    tree["Tervak/added.bin"] = patterned(10, 'a');
    publish("2.0", tree);

    testing::internal::CaptureStderr();
    auto const updated = install_or_update(context());
    (void)testing::internal::GetCapturedStderr();

    ASSERT_TRUE(updated) << updated.error();
    // The update took the file over unread, so the trees can agree here only because a later check
    // read it, found the wrong bytes and fetched the file again.
    EXPECT_EQ(tree_digests(game_dir()), expected_digests(tree));
}

TEST_F(GameCommandsTest, a_file_that_fails_its_final_check_again_after_its_new_download_fails_the_command)
{
    auto const tree = version_one();
    publish("1.0", tree);
    ASSERT_TRUE(install_or_update(context()));
    settled();
    auto const installed_requests = game_requests().size();
    // From the final check on, whatever lies at this name, where the file was
    // left or where it was staged, is damaged before each read.
    std::atomic<bool> final_check = false;
    // The event text marks where the final check begins. Until then the file is left alone. The
    // callback writes the flag and the file system below reads it, perhaps on another thread,
    // which is why it is atomic. It captures locals by reference, so nothing may emit to `window`
    // once the test body is over.
    window->on_emit = [&](RecordingEmitter::Event const& event) {
        if (event.payload["message"] == "Итоговая проверка файлов игры")
            final_check.store(true);
    };
    ObservedFileSystem files(
        [&](platform::FileOperation operation, std::filesystem::path const& path) {
            // The file is overwritten at its own length of 5000 bytes, so its digest and not its
            // size gives it away. Because this happens at each opening, the copy just fetched
            // again fails as well, which is the second failure the command has to give up on.
            if (final_check.load() && operation == platform::FileOperation::open_for_reading
                && path.generic_string().ends_with("/Tervak/unchanged.dat"))
                std::ofstream(path, std::ios::binary) << patterned(5000, 'X');
        },
        {});
    auto observed = context();
    observed.file_check.download.files = &files;

    testing::internal::CaptureStderr();
    auto const verified = verify_game_files(observed);
    (void)testing::internal::GetCapturedStderr();

    ASSERT_FALSE(verified);
    EXPECT_TRUE(verified.error().starts_with("Контрольная сумма игрового файла ")) << verified.error();
    EXPECT_NE(verified.error().find("Tervak/unchanged.dat не совпадает: ожидалось "), std::string::npos)
        << verified.error();
    // Fetched once again, not over and over.
    EXPECT_EQ(game_requests().size(), installed_requests + 1);
    // The failed repair does not forget the game: the record of what is installed stays, so a
    // later verification still has a manifest to work from.
    auto const installed = game::read_installed_game_manifest();
    ASSERT_TRUE(installed && *installed);
}

TEST_F(GameCommandsTest, deletion_removes_listed_files_keeps_others_and_forgets_the_game)
{
    publish("1.0", version_one());
    ASSERT_TRUE(install_or_update(context()));
    std::ofstream(game_dir() / "Tervak/Saved.ini") << "mine";

    auto deleted = delete_game(context());

    ASSERT_TRUE(deleted) << deleted.error();
    // Saved.ini is not in the manifest. The deletion goes by the manifest's list and not by
    // folder, so this file stays, and the Tervak folder with it.
    EXPECT_EQ(tree_digests(game_dir()),
        (std::map<std::string, std::string> { { "Tervak/Saved.ini", core::sha256_hex("mine") } }));
    auto const state = core::load_persisted_state();
    EXPECT_FALSE(state->installed_version);
    EXPECT_FALSE(state->current_path);
    EXPECT_EQ(state->executable, executable);
    EXPECT_FALSE(std::filesystem::exists(*core::installed_manifest_path()));
    // The installed version is gone from the state by now, so a second deletion and a verification
    // are refused, each with its own text.
    EXPECT_EQ(delete_game(context()).error(), "Игра уже удалена");
    EXPECT_EQ(verify_game_files(context()).error(), "Игра ещё не установлена");
}

TEST_F(GameCommandsTest, a_deletion_keeps_what_another_command_saved_while_it_ran)
{
    publish("1.0", version_one());
    ASSERT_TRUE(install_or_update(context()));
    // Without `currentPath` the deletion asks for the game folder between its
    // load and its save: there the player signs out and changes a setting.
    ASSERT_TRUE(core::update_persisted_state([](core::PersistedState& state) -> Result<void> {
        state.current_path.reset();
        state.auth_token = "token-1";
        return {};
    }));
    auto racing = context();
    // This callback stands in for another command that writes the state while the deletion is
    // under way. If the deletion then saved the whole copy it had loaded before, the token would
    // come back and the new close action would be lost; it has to apply its own change to the
    // state as it is at that moment.
    racing.resolve_game_dir = [this](core::PersistedState const&) -> Result<std::filesystem::path> {
        TRY(core::update_persisted_state([](core::PersistedState& state) -> Result<void> {
            state.close_action = core::CloseAction::Exit;
            state.auth_token.reset();
            return {};
        }));
        return game_dir();
    };

    auto const deleted = delete_game(racing);

    ASSERT_TRUE(deleted) << deleted.error();
    auto const state = core::load_persisted_state();
    ASSERT_TRUE(state) << state.error();
    EXPECT_FALSE(state->installed_version);
    EXPECT_EQ(state->close_action, core::CloseAction::Exit);
    EXPECT_FALSE(state->auth_token);
}

TEST_F(GameCommandsTest, the_file_commands_refuse_while_the_game_runs_a_cleanup_runs_or_another_command_works)
{
    auto running = context();
    running.game_running = [] { return true; };
    EXPECT_EQ(verify_game_files(running).error(), "Закройте игру перед проверкой файлов");
    EXPECT_EQ(delete_game(running).error(), "Закройте игру перед удалением");

    game::DOWNLOAD_CLEANUP_RUNNING.store(true);
    EXPECT_EQ(verify_game_files(context()).error(), "Дождитесь завершения очистки предыдущей загрузки");
    EXPECT_EQ(delete_game(context()).error(), "Дождитесь завершения очистки предыдущей загрузки");
    EXPECT_EQ(install_or_update(context()).error(),
        "Завершается очистка отменённой загрузки. Повторите попытку через несколько секунд.");
    // The flag was set by hand and no cleanup is running that would clear it, so the test does so
    // before it goes on to the other reasons for a refusal.
    game::DOWNLOAD_CLEANUP_RUNNING.store(false);

    auto unsigned_context = context();
    unsigned_context.signed_in = [] { return false; };
    EXPECT_EQ(install_or_update(unsigned_context).error(), "Необходима авторизация");

    // The guard stays in `held` to the end of the test, so the three commands below all find the
    // operation taken.
    auto const held = GameFileOperationGuard::acquire();
    ASSERT_TRUE(held);
    EXPECT_EQ(install_or_update(context()).error(), game_file_operation_running_text);
    EXPECT_EQ(verify_game_files(context()).error(), game_file_operation_running_text);
    EXPECT_EQ(delete_game(context()).error(), game_file_operation_running_text);
}

TEST_F(GameCommandsTest, a_bad_manifest_is_refused_with_its_text_and_leaves_the_installed_tree_alone)
{
    auto const tree = version_one();
    auto const good = publish("1.0", tree);
    ASSERT_TRUE(install_or_update(context()));
    auto const before = tree_digests(game_dir());

    // Changes the first file of a copy and calls the copy 2.0. The new version is needed because a
    // manifest equal to the installed one is answered with success and no download.
    auto with_file = [&](auto change) {
        auto manifest = good;
        manifest.game_version = "2.0";
        change(manifest.files.front());
        return game::game_manifest_to_json(manifest).dump();
    };
    struct Case {
        std::string body;
        std::string text_start;
    };
    // Keeps version 1.0 and the files as they are, so the schema number alone has to get it
    // refused.
    auto schema_four = game::game_manifest_to_json(good);
    schema_four["schemaVersion"] = 4;
    auto duplicate = good;
    duplicate.game_version = "2.0";
    duplicate.files.push_back(duplicate.files.front());
    auto aliased = duplicate;
    // Inserting "/." at the first slash turns Tervak/Content/... into Tervak/./Content/..., which
    // is another string for the same file. A comparison of the plain strings would not see the
    // duplicate.
    aliased.files.back().path.insert(aliased.files.back().path.find('/'), "/.");
    // The added entry is well formed apart from its URL, so the manifest itself is accepted and
    // the run fails at the download, with the installed tree still in place.
    auto with_new_file = [&](std::string url) {
        auto manifest = good;
        manifest.game_version = "2.0";
        manifest.files.push_back({ .path = "Tervak/new.bin",
            .url = std::move(url),
            .size = 3,
            .sha256 = core::sha256_hex("abc"),
            .chunk_size = std::nullopt });
        return game::game_manifest_to_json(manifest).dump();
    };
    std::vector<Case> const cases {
        { "not json", "Некорректный manifest: " },
        { schema_four.dump(), "Неподдерживаемая schemaVersion игрового manifest: 4" },
        { with_file([](game::GameManifestFile& file) { file.path = "../x"; }),
            "Некорректный путь файла в manifest: " },
        { game::game_manifest_to_json(duplicate).dump(), "Manifest содержит повторяющийся путь: " },
        { game::game_manifest_to_json(aliased).dump(), "Manifest содержит повторяющийся путь: " },
        { with_file([](game::GameManifestFile& file) { file.path = ".tervak-update/" + file.path; }),
            "Некорректный путь файла в manifest: .tervak-update/" },
        { with_file([](game::GameManifestFile& file) { file.path = ".Patch-Work/a"; }),
            "Некорректный путь файла в manifest: .Patch-Work/a" },
        { with_file([](game::GameManifestFile& file) { file.sha256.pop_back(); }),
            "Некорректный SHA-256 игрового файла в manifest: " },
        { with_new_file("file:///etc/passwd"), "Не удалось скачать Tervak/new.bin: " },
        { with_new_file(cdn().url("/missing.bin")),
            "Игровой файл недоступен (Tervak/new.bin): 404 Not Found" },
    };
    // The cases share one installation. As none of them may change it, each one starts from
    // version 1.0 and `before` holds for all of them.
    for (auto const& bad : cases) {
        fixture("/manifest.json", bad.body);
        auto answer = install_or_update(context());
        ASSERT_FALSE(answer) << bad.body;
        EXPECT_TRUE(answer.error().starts_with(bad.text_start)) << answer.error();
        EXPECT_EQ(tree_digests(game_dir()), before) << bad.body;
    }
}

TEST_F(GameCommandsTest, the_update_check_compares_by_the_version_order_and_the_manifests)
{
    // Nothing is installed and no manifest is served yet, and still the check gives the default
    // status instead of an error.
    EXPECT_EQ(check_game_update(context()), (game::GameUpdateStatus {}));
    auto tree = version_one();
    publish("1.0", tree);
    ASSERT_TRUE(install_or_update(context()));
    EXPECT_EQ(check_game_update(context()), (game::GameUpdateStatus { false, "1.0" }));
    tree["Tervak/added.bin"] = "x";
    publish("2.0", tree);
    EXPECT_EQ(check_game_update(context()), (game::GameUpdateStatus { true, "2.0" }));
    // Turning the order round makes the installed 1.0 the newer version. The manifests still
    // differ and 2.0 is the higher number, but neither makes it an update while the order can be
    // read. The status goes on naming the version on offer.
    serve_order({ "2.0", "1.0" });
    EXPECT_EQ(check_game_update(context()), (game::GameUpdateStatus { false, "2.0" }));
}

TEST_F(GameCommandsTest, without_an_order_answer_the_update_check_compares_versions_then_manifests)
{
    auto tree = version_one();
    publish("1.0", tree);
    ASSERT_TRUE(install_or_update(context()));
    fixture("/order.json", "not an order");
    // Each call also expects the fallback line on standard error, so each status below is shown to
    // come from the comparison without an order.
    auto const check = [&] {
        testing::internal::CaptureStderr();
        auto status = check_game_update(context());
        auto const lines = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(lines.starts_with("Game version order fallback: Некорректный каталог порядка версий: "))
            << lines;
        return status;
    };

    EXPECT_EQ(check(), (game::GameUpdateStatus { false, "1.0" })); // the installed manifest itself
    // With a readable order a version that comes earlier is no update. Without one, a manifest
    // that differs from the installed one is enough, even under a lower version.
    publish("0.9", tree);
    EXPECT_EQ(check(), (game::GameUpdateStatus { true, "0.9" })); // an older version, another manifest
    publish("1.10", tree);
    EXPECT_EQ(check(), (game::GameUpdateStatus { true, "1.10" })); // 10 above 0
    publish("1.0", tree);
    std::filesystem::remove(*core::installed_manifest_path());
    EXPECT_EQ(check(), (game::GameUpdateStatus { true, "1.0" })); // no installed manifest to compare
}

TEST_F(
    GameCommandsTest, in_debug_qa_mode_the_update_check_is_skipped_unless_asked_and_needs_a_manifest_source)
{
    publish("1.0", version_one());
    ASSERT_TRUE(install_or_update(context()));
    auto state = *core::load_persisted_state();
    state.debqa = true;
    state.debqa_check_updates = false;
    ASSERT_TRUE(core::save_persisted_state(state));
    auto const requests = cdn().requests().size();

    EXPECT_EQ(check_game_update(context()), (game::GameUpdateStatus {}));
    // The equal count shows that the skipped check did not fetch the manifest or the order; the
    // default status alone would not tell.
    EXPECT_EQ(cdn().requests().size(), requests);

    // Once the check is asked for, a source without a manifest is an error and not a quiet "no
    // update".
    state.debqa_check_updates = true;
    state.game_source = core::GameSource::Local;
    ASSERT_TRUE(core::save_persisted_state(state));
    auto const local = check_game_update(context());
    ASSERT_FALSE(local);
    EXPECT_EQ(local.error(), "Локальный источник не использует manifest");
}

TEST_F(GameCommandsTest, the_local_debug_qa_source_is_answered_at_once_without_a_request)
{
    publish("1.0", version_one());
    auto state = *core::load_persisted_state();
    state.debqa = true;
    state.game_source = core::GameSource::Local;
    ASSERT_TRUE(core::save_persisted_state(state));

    auto const answer = install_or_update(context());

    ASSERT_TRUE(answer) << answer.error();
    // This is the context's fixed launcher state, handed back although nothing was installed.
    EXPECT_EQ(*answer, (LauncherStateAnswer { { "state", true } }));
    EXPECT_TRUE(cdn().requests().empty());
    auto const events = window->payloads();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["message"], "Подготовка установки игры");
    EXPECT_FALSE(std::filesystem::exists(game_dir()));
}

TEST_F(GameCommandsTest, in_debug_qa_mode_files_installed_from_another_source_are_downloaded_again)
{
    serve_order({ "1.0", "2.0", "3.0" });
    auto tree = version_one();
    publish("1.0", tree);
    auto state = *core::load_persisted_state();
    state.debqa = true;
    state.game_source = core::GameSource::Custom;
    state.custom_manifest_url = cdn().url("/manifest.json");
    ASSERT_TRUE(core::save_persisted_state(state));
    ASSERT_TRUE(install_or_update(context()));
    EXPECT_EQ(core::load_persisted_state()->installed_game_source, core::GameSource::Custom);
    // Counts by the version at the start of the URL path. The slash after the version keeps one
    // that merely begins with the same characters from being counted.
    auto const requests_of = [this](std::string const& version) {
        return std::ranges::count_if(
            game_requests(), [&](std::string const& path) { return path.starts_with("/" + version + "/"); });
    };

    tree["Tervak/added.bin"] = "2";
    publish("2.0", tree);
    ASSERT_TRUE(install_or_update(context()));
    EXPECT_EQ(requests_of("2.0"), 1); // the same source: only the new file

    state = *core::load_persisted_state();
    // Only the record of the source changes; the files on the disk still match. As the recorded
    // source now differs from the chosen one, the run takes none of them over.
    state.installed_game_source = core::GameSource::Release;
    ASSERT_TRUE(core::save_persisted_state(state));
    tree["Tervak/added.bin"] = "3";
    publish("3.0", tree);
    ASSERT_TRUE(install_or_update(context()));
    EXPECT_EQ(requests_of("3.0"), requests_of("1.0") + 1); // another source: every file again
    EXPECT_EQ(tree_digests(game_dir()), expected_digests(tree));
    EXPECT_EQ(core::load_persisted_state()->installed_game_source, core::GameSource::Custom);
}

TEST_F(
    GameCommandsTest, an_executable_the_manifest_names_but_does_not_hold_fails_the_install_after_the_commit)
{
    auto manifest = publish("1.0", version_one());
    manifest.executable = "Tervak/Binaries/absent.exe";
    // Replaces the manifest that publish has just served. The files and their digests stay right,
    // so the download, the final check and the commit succeed, and the name of the executable is
    // all that is wrong.
    fixture("/manifest.json", game::game_manifest_to_json(manifest).dump());

    auto const answer = install_or_update(context());

    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(),
        "Game executable from manifest was not found after extraction: Tervak/Binaries/absent.exe");
    EXPECT_EQ(tree_digests(game_dir()), expected_digests(version_one()));
    // The files are in place by now but the version is not recorded, and the components stage has
    // not run: both come after the look for the executable.
    EXPECT_FALSE(core::load_persisted_state()->installed_version);
    EXPECT_TRUE(components_runs.empty());
}

TEST_F(GameCommandsTest, verify_and_delete_refuse_the_local_debug_qa_source_and_an_external_install)
{
    struct Case {
        char const* name;
        std::function<void(core::PersistedState&)> set_up;
        char const* verify_text;
        char const* delete_text;
    };
    Case const cases[] {
        { "local debug-QA source",
            [](core::PersistedState& state) {
                state.debqa = true;
                state.game_source = core::GameSource::Local;
                state.installed_version = "local";
            },
            "Проверка файлов недоступна для локального DEBQA-источника",
            "Удаление локального DEBQA-источника запрещено" },
        { "external install",
            [](core::PersistedState& state) {
                // The state is carried over from the case before, so the debug mode and the source
                // set there have to be undone.
                state.debqa = false;
                state.game_source = core::GameSource::Release;
                state.installed_version = "external";
            },
            "Невозможно безопасно проверить внешнюю установку без локального manifest",
            "Невозможно безопасно удалить внешнюю установку без локального manifest" },
    };
    std::filesystem::create_directories(game_dir() / "Tervak");
    {
        std::ofstream(game_dir() / "Tervak" / "kept.bin") << "kept";
    }
    for (auto const& refused : cases) {
        SCOPED_TRACE(refused.name);
        auto state = *core::load_persisted_state();
        refused.set_up(state);
        state.current_path = game_dir().string();
        ASSERT_TRUE(core::save_persisted_state(state));

        auto const verified = verify_game_files(context());
        auto const deleted = delete_game(context());

        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error(), refused.verify_text);
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error(), refused.delete_text);
        EXPECT_EQ(read_bytes(game_dir() / "Tervak" / "kept.bin"), "kept");
        EXPECT_EQ(core::load_persisted_state()->installed_version, state.installed_version);
    }
    // Both refusals come from the state alone, before any document is asked for.
    EXPECT_TRUE(cdn().requests().empty());
}

TEST_F(GameCommandsTest,
    the_final_check_reads_every_staged_file_and_fetches_again_one_damaged_after_the_checks_before_the_commit)
{
    auto const tree = version_one();
    auto const manifest = publish("1.0", tree);
    // The staging folder follows from the game folder and the manifest, so the path found here is
    // the one the run uses, and the callback below can reach the staged file.
    auto const staged = game::prepare_update_staging(game_dir(), manifest) / "Tervak" / "unchanged.dat";
    window->on_emit = [&](RecordingEmitter::Event const& event) {
        // Opening for both reading and writing does not truncate: the first byte changes from 'u'
        // to 'X' and the size stays 5000, so the digest alone shows the damage. Opening for
        // writing only would leave a file of one byte.
        if (event.payload["message"] == "Итоговая проверка файлов игры")
            std::ofstream(staged, std::ios::binary | std::ios::in | std::ios::out) << "X";
    };

    testing::internal::CaptureStderr();
    auto const answer = install_or_update(context());
    auto const diagnostics = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(tree_digests(game_dir()), expected_digests(tree));
    EXPECT_EQ(core::load_persisted_state()->installed_version, "1.0");
    // The line names the staged path, which shows that the damage was found before the commit and
    // not in the installed tree.
    EXPECT_TRUE(
        diagnostics.starts_with("Game file integrity check failed for Tervak/unchanged.dat (final check): "
                                "Контрольная сумма игрового файла "
            + staged.string() + " не совпадает"))
        << diagnostics;
    auto const requests = game_requests();
    // One request from the download and one after the failed final check.
    EXPECT_EQ(std::ranges::count(requests, "/1.0/Tervak/unchanged.dat"), 2);
    auto const events = window->payloads();
    auto const final_check = std::ranges::find_if(
        events, [](auto const& event) { return event["message"] == "Итоговая проверка файлов игры"; });
    ASSERT_NE(final_check, events.end());
    EXPECT_EQ((*final_check)["stage"], "files");
    EXPECT_EQ((*final_check)["activity"], "verifying_game_files");
    EXPECT_EQ((*final_check)["completedBytes"], 0);
    EXPECT_EQ((*final_check)["totalBytes"], 3000 + 100 + 300'000 + 5000);
    auto const last_check = std::ranges::find_if(
        events, [](auto const& event) { return event["message"] == "Проверка файлов игры завершена"; });
    ASSERT_NE(last_check, events.end());
    // The end of the check reports the same 308100 bytes as the total at its start: the file that
    // was read again does not count twice.
    EXPECT_EQ((*last_check)["completedBytes"], 3000 + 100 + 300'000 + 5000);
}

TEST_F(GameCommandsTest, a_manifest_without_files_passes_an_empty_final_check_and_is_refused_by_the_commit)
{
    publish("1.0", {});

    auto const answer = install_or_update(context());

    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Файловый manifest не содержит игровых файлов");
    // Three events are expected: the start and the end of the empty check, then the finalizing
    // stage. The last one shows that the run got past the check, so the refusal comes from the
    // commit.
    std::vector<nlohmann::json> final_events;
    for (auto const& event : window->payloads())
        if (event["activity"] == "verifying_game_files" || event["stage"] == "finalize")
            final_events.push_back(event);
    ASSERT_EQ(final_events.size(), 3u);
    EXPECT_EQ(final_events[0]["message"], "Итоговая проверка файлов игры");
    EXPECT_EQ(final_events[1]["message"], "Проверка файлов игры завершена");
    for (auto const& event : { final_events[0], final_events[1] }) {
        // With a total of 0 there is no share to compute, and the progress has to come out as 0.
        EXPECT_EQ(event["progress"], 0);
        EXPECT_EQ(event["completedBytes"], 0);
        EXPECT_EQ(event["totalBytes"], 0);
    }
    EXPECT_EQ(final_events[2]["message"], "Завершение файловой операции");
    EXPECT_EQ(final_events[2]["indeterminate"], true);
    EXPECT_FALSE(core::load_persisted_state()->installed_version);
}

// Holds the cancelled download's cleanup at its first look at the update
// area until the test lets it go, so what holds while it runs can be seen.
// Going away, it lets the cleanup go and waits for it: the cleanup thread
// still uses the file system.
class HeldCleanup {
public:
    ~HeldCleanup()
    {
        release();
        tervak::test::wait_until([] { return !game::DOWNLOAD_CLEANUP_RUNNING.load(); });
    }

    // Until this is called, status calls on the update area pass, so the install itself is not
    // held there before the test cancels it.
    void arm() { m_armed.store(true); }
    // Gives false after 30 seconds, so a cleanup that does not come to the update area fails the
    // test instead of hanging it. The condition is looked at before waiting, so it does not matter
    // if the cleanup was held earlier.
    bool wait_until_held()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_held; });
    }
    // Can be called more than once, as the test does and then the destructor. The flag stays set,
    // so a later call to hold() passes straight through.
    void release()
    {
        std::lock_guard const lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

    // The match is on the last part of the path, so the update area itself holds the caller and
    // the files inside it do not. The callback uses members declared below, so it must not be
    // called before construction is complete, nor after the destructor has waited for the cleanup.
    ObservedFileSystem files { [this](platform::FileOperation operation, std::filesystem::path const& path) {
                                  if (m_armed.load() && operation == platform::FileOperation::status
                                      && path.filename() == game::update_area_name)
                                      hold();
                              },
        {} };

private:
    // Runs on the thread that made the file system call. It reports itself as held before it
    // waits, and the wait gives up the mutex, which lets the test see that and call release(). It
    // has no time limit of its own: release(), at the latest from the destructor, ends it.
    void hold()
    {
        std::unique_lock lock(m_mutex);
        m_held = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released; });
    }

    // Atomic because the file system callback reads it without taking the mutex. The two flags at
    // the end are read and written under m_mutex.
    std::atomic<bool> m_armed = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_released = false;
};

TEST_F(
    GameCommandsTest, a_cancelled_install_refuses_a_verify_until_its_update_area_is_removed_in_the_background)
{
    publish("1.0", version_one());
    HeldCleanup cleanup;
    auto cancelling = context();
    cancelling.file_check.download.files = &cleanup.files;
    auto const update_area = game_dir() / game::update_area_name;
    window->on_emit = [&](RecordingEmitter::Event const& event) {
        // The update area has to exist before the cancel, or the cleanup would have nothing to
        // remove and the checks on it would show nothing.
        if (event.payload["phase"] == "downloading" && std::filesystem::exists(update_area)) {
            // Arming comes before the cancel flag. The other way round, the cleanup could get past
            // the update area before it was to be held.
            cleanup.arm();
            game::DOWNLOAD_CANCELLED.store(true);
        }
    };

    auto answer = install_or_update(cancelling);

    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Загрузка отменена пользователем");
    ASSERT_TRUE(cleanup.wait_until_held());
    EXPECT_TRUE(game::DOWNLOAD_CLEANUP_RUNNING.load());
    EXPECT_TRUE(std::filesystem::exists(update_area));
    // This context uses the ordinary file system, not the held one, so the refusal comes from the
    // cleanup flag and the call does not block.
    auto const refused = verify_game_files(context());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Дождитесь завершения очистки предыдущей загрузки");

    cleanup.release();
    ASSERT_TRUE(tervak::test::wait_until([] { return !game::DOWNLOAD_CLEANUP_RUNNING.load(); }));
    // The flag is cleared after the removal, so once it reads false the folder has to be gone
    // already.
    EXPECT_FALSE(std::filesystem::exists(update_area));
    EXPECT_FALSE(core::load_persisted_state()->installed_version);
}

TEST_F(GameCommandsTest, a_cleanup_that_cannot_be_started_says_so_and_clears_its_flag)
{
    publish("1.0", version_one());
    std::ostringstream diagnostics;
    auto cancelling = context();
    cancelling.file_check.download.diagnostics = &diagnostics;
    // Stands for a system that cannot start another thread: it returns an error and does not run
    // the function it is given.
    cancelling.start_cleanup = [](std::function<void()> const&) {
        return Result<void>(failure("Resource temporarily unavailable"));
    };
    auto const update_area = game_dir() / game::update_area_name;
    window->on_emit = [&](RecordingEmitter::Event const& event) {
        if (event.payload["phase"] == "downloading" && std::filesystem::exists(update_area))
            game::DOWNLOAD_CANCELLED.store(true);
    };

    auto const answer = install_or_update(cancelling);

    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Загрузка отменена пользователем");
    // A flag left set here would block later file commands for good, because no cleanup is running
    // that could clear it.
    EXPECT_FALSE(game::DOWNLOAD_CLEANUP_RUNNING.load());
    EXPECT_EQ(diagnostics.str(),
        "Failed to remove cancelled game download: Не удалось запустить очистку скачанных файлов: "
        "Resource temporarily unavailable\n");
    EXPECT_TRUE(std::filesystem::exists(update_area)); // left for the next run
}

// A disk that the player mounted at the update area holds nothing of the
// launcher's: an install stages nothing onto it (the walk to the staging
// folder goes into no disk, as it goes through no link), and the cleanup
// after a cancel leaves it whole, as `rm --one-file-system` would, and says
// so on standard error.
TEST_F(GameCommandsTest, the_cleanup_after_a_cancel_leaves_a_disk_mounted_at_the_update_area_whole)
{
    // Mounting needs a mount namespace of the test's own. Where the system refuses one, the test
    // is skipped and gives the reason.
    if (auto const refused = tervak::test::enter_private_mount_namespace())
        GTEST_SKIP() << *refused;
    publish("1.0", version_one());
    auto const update_area = game_dir() / game::update_area_name;
    std::filesystem::create_directories(update_area);
    // The disk is mounted before the photo is written, so the photo lies on the disk and not in
    // the folder hidden beneath it. The size is 1 << 30 bytes, which is 1 GiB.
    auto const disk = tervak::test::ScopedMount::tmpfs(update_area, std::uint64_t { 1 } << 30);
    auto const photo
        = tervak::test::write_fixture_file(update_area, "photos/summer.jpg", "the player's photo");
    auto const disk_before = tervak::test::snapshot_tree(update_area);

    auto const answer = install_or_update(context());

    ASSERT_FALSE(answer);
    // Error 18 is EXDEV on Linux: the walk to the staging folder stops at the border to another
    // file system.
    EXPECT_NE(answer.error().find(
                  "папка " + update_area.string() + " является точкой подключения диска (os error 18)"),
        std::string::npos)
        << answer.error();
    EXPECT_EQ(tervak::test::snapshot_tree(update_area), disk_before);

    // The cleanup as a download cancelled before the disk came runs it.
    std::ostringstream diagnostics;
    // The cleanup is called directly here, so the test sets the flag that marks it as running. The
    // function has to clear it even when the removal fails.
    game::DOWNLOAD_CLEANUP_RUNNING.store(true);
    // The staging folder named here does not exist. The cleanup works out the update area from it,
    // two levels up, and that is the folder its message names.
    remove_cancelled_download(
        update_area / "1.0-0123456789abcdef" / "staging", platform::system_file_system(), diagnostics);

    EXPECT_EQ(tervak::test::read_whole_file(photo), "the player's photo");
    EXPECT_EQ(diagnostics.str(),
        "Failed to remove cancelled game download: Не удалось удалить незавершённую загрузку "
            + update_area.string() + ": Device or resource busy (os error 16)\n");
    EXPECT_FALSE(game::DOWNLOAD_CLEANUP_RUNNING.load());
}

TEST(RemoveCancelledDownload, an_update_area_that_stays_gives_one_line_with_the_systems_error)
{
    tervak::test::TemporaryFolder folder { "tervak-cleanup" };
    auto const update_area = folder.path() / ".tervak-update";
    auto const staging = update_area / "1.0-0123456789abcdef" / "staging";
    folder.write(".tervak-update/1.0-0123456789abcdef/staging/Tervak/a.pak", "staged");
    platform::FaultInjectingFileSystem files;
    // The first three attempts to remove the tree fail with EBUSY. A fourth would succeed, so the
    // folder that is still there at the end shows that the cleanup gives up by then, and the
    // single line shows that the attempts before say nothing.
    for (std::size_t attempt = 1; attempt <= 3; ++attempt)
        files.fail_nth(attempt, EBUSY, platform::FileOperation::remove_tree);
    std::ostringstream diagnostics;
    game::DOWNLOAD_CLEANUP_RUNNING.store(true);

    remove_cancelled_download(staging, files, diagnostics);

    EXPECT_EQ(diagnostics.str(),
        "Failed to remove cancelled game download: Не удалось удалить незавершённую загрузку "
            + update_area.string() + ": Device or resource busy (os error 16)\n");
    EXPECT_FALSE(game::DOWNLOAD_CLEANUP_RUNNING.load());
    // An injected failure replaces the removal, so the staged file is still there and can be
    // removed by a later cleanup.
    EXPECT_TRUE(std::filesystem::exists(staging / "Tervak/a.pak"));
}

} // namespace
} // namespace tervak::game_commands
