/*
 * Runs the commit of a staged update and the recovery after it on a real game folder, and checks
 * that the folder ends up holding one whole version that the installed manifest names. The link
 * between the two is the record file: the commit writes it before it moves a root, and the
 * recovery reads it to roll back or to complete. Some tests plant a record by hand, while others
 * watch or hold a commit through callbacks around its file operations. The fault tests first count
 * the operations of an undisturbed run, then repeat the run on a new fixture with each operation
 * failing in turn.
 */
#include "game/update_transaction.h"

#include "core/data_folder.h"
#include "game/discarded_backup.h"
#include "game/update_transaction_record.h"
#include "observed_file_system.h"
#include "platform/os_error.h"
#include "support/fault_injecting_file_system.h"
#include "update_fixture.h"

#include "support/failure_of.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace tervak;
using namespace tervak::game;
using tervak::platform::FaultInjectingFileSystem;
using tervak::platform::FileOperation;
using tervak::test::UpdateFixture;
namespace fs = std::filesystem;

// Asked for at each call instead of being kept, as every fixture sets up a launcher home of its
// own.
fs::path record_path() { return core::update_transaction_path().value(); }

bool starts_with_any(std::string const& text, std::vector<std::string> const& prefixes)
{
    return std::ranges::any_of(prefixes, [&](std::string const& prefix) { return text.starts_with(prefix); });
}

// Without a second argument the commit works on the real file system. Tests pass their own to
// watch, hold or fail its operations.
Result<void> commit(UpdateFixture const& f, platform::FileSystem& files = platform::system_file_system())
{
    return commit_staged_update(f.new_manifest, f.old_manifest, f.game_dir, f.staging_dir, files);
}

TEST(UpdateCommit, swaps_every_root_and_leaves_the_other_top_level_entries_alone)
{
    UpdateFixture f;
    ASSERT_TRUE(commit(f));
    EXPECT_TRUE(f.holds_new_version());
    auto const tree = test::snapshot_tree(f.game_dir);
    EXPECT_EQ(tree.at("Saved/settings.ini"), "player settings");
    // OldOnly is a root of the old version only. The commit swaps the roots of the new manifest,
    // so this one is neither moved nor deleted.
    EXPECT_EQ(tree.at("OldOnly/data.bin"), "only in v1");
    EXPECT_FALSE(tree.contains("Tervak/Saved/log.txt")); // went with its root
    EXPECT_FALSE(fs::exists(record_path()));
    EXPECT_FALSE(fs::exists(f.staging_dir));
    EXPECT_FALSE(fs::exists(f.backup_dir));
    // The old roots are set aside under a name no record holds, for the
    // caller to remove off the command's path; then nothing is left.
    auto const discarded = f.staging_dir.parent_path() / "discarded-1";
    EXPECT_EQ(test::snapshot_tree(discarded).at("readme.txt"), "readme v1");
    EXPECT_EQ(test::snapshot_tree(discarded).at("Tervak/Saved/log.txt"), "game log");
    remove_discarded_backups(f.game_dir);
    // holds_new_version leaves the update area out of its comparison, so its removal needs a check
    // of its own.
    EXPECT_FALSE(fs::exists(f.game_dir / update_area_name));
    EXPECT_TRUE(f.holds_new_version());
}

TEST(UpdateCommit, a_root_missing_from_staging_fails_and_the_roots_moved_before_it_go_back)
{
    UpdateFixture f;
    // Extras is the last of the three roots, so Tervak and readme.txt are already swapped when it
    // turns out to be missing.
    fs::remove_all(f.staging_dir / "Extras");
    auto const committed = commit(f);
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error(), "В staging отсутствует игровой элемент: Extras");
    EXPECT_TRUE(f.holds_old_version());
    EXPECT_FALSE(fs::exists(record_path()));
    EXPECT_FALSE(fs::exists(f.staging_dir)); // a rollback discards the staged files
}

TEST(UpdateCommit, refuses_a_bad_manifest_or_staging_folder_before_anything_is_written)
{
    struct Case {
        std::vector<std::string> paths;
        // The last two cases pair a good path with a bad folder: one lies outside the update area,
        // the other lies inside it but is not named "staging".
        std::string staging; // relative to the game folder; empty: the fixture's
        std::string text;
    };
    Case const cases[] = {
        { { "Tervak/a", "../x" }, "", "Некорректный путь файла в manifest: ../x" },
        { { "./x" }, "", "Некорректный путь файла в manifest: ./x" },
        { { "/Tervak/a" }, "", "Некорректный путь файла в manifest: /Tervak/a" },
        { { "C:/Tervak/a" }, "", "Некорректный путь файла в manifest: C:/Tervak/a" },
        { { "c:a" }, "", "Некорректный путь файла в manifest: c:a" },
        { { "\\\\server\\share\\a" }, "", "Некорректный путь файла в manifest: \\\\server\\share\\a" },
        { { "" }, "", "Некорректный путь файла в manifest: " },
        { {}, "", "Файловый manifest не содержит игровых файлов" },
        { { "a" }, "../outside/staging",
            "Некорректный staging-каталог: staging-каталог вне папки обновлений игры: " },
        { { "a" }, ".tervak-update/x/backup",
            "Некорректный staging-каталог: staging-каталог вне папки обновлений игры: " },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        UpdateFixture f;
        auto manifest = f.new_manifest;
        manifest.files.clear();
        for (auto const& path : c.paths)
            manifest.files.push_back(
                GameManifestFile { path, "https://cdn.test/a", 1, std::string(64, 'a'), {} });
        auto const staging = c.staging.empty() ? f.staging_dir : f.game_dir / c.staging;
        auto const committed = commit_staged_update(manifest, f.old_manifest, f.game_dir, staging);
        ASSERT_FALSE(committed);
        // Compared by its beginning because the two staging messages go on with the path, which
        // differs from run to run.
        EXPECT_TRUE(committed.error().starts_with(c.text)) << committed.error();
        EXPECT_FALSE(fs::exists(record_path()));
        EXPECT_TRUE(f.holds_old_version());
    }
}

TEST(UpdateCommit, a_path_that_is_not_utf8_fails_at_the_record_before_the_game_folder_is_touched)
{
    UpdateFixture f;
    // The byte 0xFF never occurs in UTF-8, yet Linux accepts it in a file name. JSON cannot hold
    // such a path, so the commit has to stop at writing its record.
    auto const game_dir = f.home.root() / "Games\xff" / "tervak";
    auto const staging = prepare_update_staging(game_dir, f.new_manifest);
    test::write_files(staging, f.new_files);
    auto const committed = commit_staged_update(f.new_manifest, std::nullopt, game_dir, staging);
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error(), "Не удалось сериализовать JSON: path contains invalid UTF-8 characters");
    EXPECT_FALSE(fs::exists(game_dir / "Tervak"));
    EXPECT_FALSE(fs::exists(record_path()));
}

// A rename that is not the atomic write of a JSON file moves a root.
bool is_root_move(FileOperation operation, fs::path const& from)
{
    // The JSON writer renames from a ".tmp" file, which tells its renames apart from the others.
    // Both users of this test act on its first match only, so later renames that are not of a root
    // do no harm.
    return operation == FileOperation::rename && from.extension() != ".tmp";
}

// What the record said while the roots moved, read from the disk at the first move.
class RecordCapture {
public:
    // The first callback runs before the operation, so the record is read while every root is
    // still in its old place. It holds a pointer to this object, which therefore has to stay where
    // it is for as long as the file system is used.
    test::ObservedFileSystem files { [this](FileOperation operation, fs::path const& path) {
                                        // Only the first text is kept, since the commit replaces
                                        // the record later on.
                                        if (is_root_move(operation, path) && m_text.empty())
                                            m_text = test::read_whole_file(record_path());
                                    },
        nullptr };
    // ordered_json keeps the keys as they stand in the file, where the plain json type would sort
    // them. If no root was moved the text is empty and parsing throws.
    nlohmann::ordered_json record() const { return nlohmann::ordered_json::parse(m_text); }
    std::string const& text() const { return m_text; }

private:
    std::string m_text;
};

TEST(UpdateCommit, the_record_names_its_keys_in_order_and_the_roots_that_existed_before_the_first_move)
{
    UpdateFixture f;
    RecordCapture capture;
    ASSERT_TRUE(commit(f, capture.files));
    auto const record = capture.record();
    std::vector<std::string> keys;
    for (auto const& [key, value] : record.items())
        keys.push_back(key);
    EXPECT_EQ(keys,
        (std::vector<std::string> { "installDir", "stagingDir", "backupDir", "roots", "previousManifest",
            "newManifest", "committed", "preexistingRoots" }));
    EXPECT_EQ(record["installDir"], f.game_dir.string());
    EXPECT_EQ(record["backupDir"], f.backup_dir.string());
    EXPECT_EQ(record["roots"], (nlohmann::ordered_json { "Tervak", "readme.txt", "Extras" }));
    // Extras is missing because the old version has no such root. That is how a rollback knows it
    // may delete Extras, while the other two have to come back from the backup.
    EXPECT_EQ(record["preexistingRoots"], (nlohmann::ordered_json { "Tervak", "readme.txt" }));
    EXPECT_EQ(record["committed"], false);
    EXPECT_EQ(record["newManifest"], game_manifest_to_json(f.new_manifest));
    EXPECT_EQ(record["previousManifest"], game_manifest_to_json(f.old_manifest));
}

// Both files are written straight from the records in pieces; their bytes are
// what the value tree's writer made of them, awkward texts included.
TEST(UpdateCommit, the_record_and_the_installed_manifest_hold_the_bytes_of_the_tree_writer)
{
    UpdateFixture f;
    // Quotes, tabs, line feeds, control characters and Cyrillic letters each take a path of their
    // own through JSON escaping, so a writer that works in pieces could differ from the tree
    // writer on them.
    f.new_manifest.required_launcher_version = "2.8 \"бета\"\t\x01";
    f.new_manifest.patch_catalog_url = "https://cdn.test/Орвилия/\\patch\n";
    f.new_manifest.files[0].url = "https://cdn.test/файл \"1\"\x7f\x1f";
    f.new_manifest.files[1].chunk_size = 1048576;
    RecordCapture capture;
    ASSERT_TRUE(commit(f, capture.files));
    // Built from the same values as the commit's record: not yet committed, with the two roots
    // that existed before.
    GameUpdateTransaction const owned { f.game_dir, f.staging_dir, f.backup_dir, f.new_roots, f.old_manifest,
        f.new_manifest, false, std::vector<std::string> { "Tervak", "readme.txt" } };
    EXPECT_EQ(capture.text(), json::to_pretty(json::write_value(owned).value()));
    EXPECT_EQ(test::read_whole_file(core::installed_manifest_path().value()),
        game_manifest_file_text(f.new_manifest));

    // Through the system's file system, in many pieces.
    auto large = f.new_manifest;
    for (int i = 0; i < 600; ++i)
        large.files.push_back(
            { "Tervak/Паки/\"" + std::to_string(i) + "\"\\x.pak", "https://cdn.test/" + std::to_string(i),
                static_cast<std::uint64_t>(i), std::string(64, 'a'), std::nullopt });
    ASSERT_TRUE(save_installed_manifest(large));
    auto const written = test::read_whole_file(core::installed_manifest_path().value());
    // Keeps the comparison meaningful: the text has to exceed 2 * 65536 = 131072 bytes, about 219
    // for each of the 600 added files, or it might not be split often enough.
    EXPECT_GT(written.size(), 2u * 65536);
    EXPECT_EQ(written, game_manifest_file_text(large));
}

TEST(UpdateCommit, a_first_install_rolled_back_leaves_no_installed_manifest_and_no_new_root)
{
    UpdateFixture f;
    // This deletes the fixture's staged files too, as the update area lies inside the game folder.
    // They are written again below.
    fs::remove_all(f.game_dir);
    fs::remove(core::installed_manifest_path().value());
    auto const staging = prepare_update_staging(f.game_dir, f.new_manifest);
    test::write_files(staging, f.new_files);
    // Makes the commit fail at its last root, after the first two have been moved in.
    fs::remove_all(staging / "Extras");
    RecordCapture capture;
    auto const committed
        = commit_staged_update(f.new_manifest, std::nullopt, f.game_dir, staging, capture.files);
    ASSERT_FALSE(committed);
    EXPECT_TRUE(capture.record()["previousManifest"].is_null());
    // An empty list differs from a missing key. It says that no root existed, so the rollback may
    // delete those it finds, whereas without the key it must keep every root that has no backup.
    EXPECT_EQ(capture.record()["preexistingRoots"], nlohmann::ordered_json::array());
    EXPECT_TRUE(test::snapshot_tree(f.game_dir).empty());
    EXPECT_FALSE(fs::exists(core::installed_manifest_path().value()));
}

// Goes around the launcher's own writer, so a test can plant a record that the launcher would not
// produce.
void write_record(nlohmann::ordered_json const& record)
{
    test::write_fixture_file(record_path().parent_path(), record_path().filename().string(), record.dump(2));
}

// Describes a commit that has moved nothing yet. The empty last list claims that no root existed
// before, so a test that lets the recovery go through must drop that key first, or the rollback
// would take Tervak and readme.txt for additions and delete them.
nlohmann::ordered_json record_for(UpdateFixture const& f, bool committed)
{
    GameUpdateTransaction record { f.game_dir, f.staging_dir, f.backup_dir, f.new_roots, f.old_manifest,
        f.new_manifest, committed, std::vector<std::string> {} };
    return json::write_value(record).value();
}

TEST(UpdateRecovery, a_record_that_does_not_read_fails_and_stays_for_the_next_attempt)
{
    struct Case {
        std::string text;
        std::string failure;
    };
    // One case for each way to fail: text that is cut off, a value of the wrong type, a missing
    // field, and bytes that are not UTF-8. The last fails while reading, before any parsing, and
    // so has another message.
    Case const cases[] = {
        { "{", "Некорректная транзакция обновления: EOF while parsing an object at line 1 column 1" },
        { "42",
            "Некорректная транзакция обновления: invalid type: integer `42`, expected struct "
            "GameUpdateTransaction" },
        { "{\"installDir\": \"/g\"}", "Некорректная транзакция обновления: missing field `stagingDir`" },
        { "\xff", "Не удалось прочитать транзакцию обновления: stream did not contain valid UTF-8" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        UpdateFixture f;
        test::write_fixture_file(record_path().parent_path(), record_path().filename().string(), c.text);
        auto const recovered = recover_update_transaction();
        ASSERT_FALSE(recovered);
        EXPECT_TRUE(recovered.error().starts_with(c.failure)) << recovered.error();
        // The bytes must be the same as before: a record that was dropped or rewritten would take
        // away the only trace of the unfinished update.
        EXPECT_EQ(test::read_whole_file(record_path()), c.text);
        EXPECT_TRUE(f.holds_old_version());
    }
}

TEST(UpdateRecovery, a_tampered_record_is_refused_and_nothing_is_renamed_or_deleted)
{
    // tamper receives a well-formed record, the fixture and a folder outside the game, and alters
    // just what its case is about.
    struct Case {
        char const* what;
        std::function<void(nlohmann::ordered_json&, UpdateFixture const&, fs::path const&)> tamper;
        std::string failure;
    };
    Case const cases[] = {
        { "root ..",
            [](auto& r, auto const&, auto const&) {
                r["roots"] = { "Tervak", ".." };
            },
            "недопустимый корневой элемент: .." },
        { "root with a separator",
            [](auto& r, auto const&, auto const&) { r["roots"] = { "Tervak/../../victim" }; },
            "недопустимый корневой элемент: Tervak/../../victim" },
        { "staging outside the game",
            [](auto& r, auto const&, fs::path const& victim) {
                r["stagingDir"] = (victim / "staging").string();
                r["backupDir"] = (victim / "backup").string();
                // A committed record leads to completion, which clears folders away instead of
                // restoring them. The check of the paths has to come before that as well.
                r["committed"] = true;
            },
            "staging-каталог вне папки обновлений игры: " },
        { "staging through ..",
            [](auto& r, auto const& f, auto const&) {
                // The text begins with the update area but climbs out of it: two steps up from
                // .tervak-update is the folder that holds the game folder.
                r["stagingDir"] = (f.game_dir / ".tervak-update/../../victim/staging").string();
            },
            "staging-каталог вне папки обновлений игры: " },
        { "backup elsewhere",
            [](auto& r, auto const&, fs::path const& victim) { r["backupDir"] = victim.string(); },
            "каталог резервной копии не рядом со staging-каталогом: " },
        { "game folder at the root",
            [](auto& r, auto const&, auto const&) {
                // All three paths agree with each other here, so the refusal has to come from the
                // game folder itself.
                r["installDir"] = "/";
                r["stagingDir"] = "/.tervak-update/x/staging";
                r["backupDir"] = "/.tervak-update/x/backup";
            },
            "недопустимая папка игры: /" },
        { "relative game folder", [](auto& r, auto const&, auto const&) { r["installDir"] = "games/tervak"; },
            "недопустимая папка игры: games/tervak" },
        // Consistent in itself, but of a folder the state does not name: its
        // rollback would delete the two "added" roots there.
        { "another game folder",
            [](auto& r, auto const&, fs::path const& victim) {
                r["installDir"] = victim.string();
                r["stagingDir"] = (victim / ".tervak-update/x/staging").string();
                r["backupDir"] = (victim / ".tervak-update/x/backup").string();
                // These are the two folders planted in the victim below. With no root listed as
                // existing before, a rollback would count both as added.
                r["roots"] = { "staging", "backup" };
                r["preexistingRoots"] = nlohmann::ordered_json::array();
            },
            "папка игры не совпадает с папкой установки: " },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateFixture f;
        auto const victim = f.home.root() / "victim";
        test::write_fixture_file(victim, "staging/keep.txt", "keep");
        test::write_fixture_file(victim, "backup/keep.txt", "keep");
        auto record = record_for(f, false);
        c.tamper(record, f, victim);
        write_record(record);
        // Taken from the whole home, not just the game folder. The update area is skipped only
        // directly under the root of a snapshot, so here the staged files are compared too.
        auto const everything = test::snapshot_tree(f.home.root());
        auto const recovered = recover_update_transaction();
        ASSERT_FALSE(recovered);
        EXPECT_TRUE(recovered.error().starts_with("Некорректная транзакция обновления: " + c.failure))
            << recovered.error();
        EXPECT_EQ(test::snapshot_tree(f.home.root()), everything);
    }
}

TEST(UpdateRecovery, a_record_of_an_older_release_keeps_every_root_that_has_no_backup)
{
    UpdateFixture f;
    auto record = record_for(f, false);
    record.erase("preexistingRoots");
    write_record(record);
    // Extras has no backup, and without the list nothing tells whether the update added it or the
    // player had it. It has to stay, which is why the folder is compared with a snapshot and not
    // with the old version.
    test::write_files(f.game_dir, { { "Extras/new.dat", "new in v2" } });
    auto const before = test::snapshot_tree(f.game_dir);
    ASSERT_TRUE(recover_update_transaction());
    EXPECT_EQ(test::snapshot_tree(f.game_dir), before);
    EXPECT_EQ(f.installed_manifest(), f.old_manifest);
    EXPECT_FALSE(fs::exists(record_path()));
}

// The array form of the record holds its seven values in order; the
// pre-existing roots, which this launcher added, may follow.
TEST(UpdateRecovery, a_record_in_the_array_form_is_read_from_its_seven_values)
{
    UpdateFixture f;
    auto const object = record_for(f, false);
    auto values = nlohmann::ordered_json::array();
    // The object has eight keys. Leaving out preexistingRoots gives the seven values in the order
    // of the keys, which is all the array form has to tell them apart.
    for (auto const& [key, value] : object.items())
        if (key != "preexistingRoots")
            values.push_back(value);
    ASSERT_EQ(values.size(), 7u);

    auto six = values;
    // Drops the last value, the committed flag, without which the record cannot say whether to
    // roll back or to complete.
    six.erase(six.size() - 1);
    write_record(six);
    auto const refused = recover_update_transaction();
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Некорректная транзакция обновления: invalid length 6, expected "
                                            "struct GameUpdateTransaction with 7 elements at line "))
        << refused.error();

    write_record(values);
    ASSERT_TRUE(recover_update_transaction()) << test::read_whole_file(record_path());
    EXPECT_EQ(f.installed_manifest(), f.old_manifest);
    EXPECT_TRUE(f.holds_old_version());
    EXPECT_FALSE(fs::exists(record_path()));
}

// Holds the commit at its first move of a root until the test lets it go.
class HeldCommit {
public:
    // The callback runs on the thread of the commit, before the rename, so waiting inside it stops
    // the commit with its record written and no root moved.
    test::ObservedFileSystem files { [this](FileOperation operation, fs::path const& path) {
                                        // m_held stays true once set, so later moves pass without
                                        // stopping.
                                        if (!is_root_move(operation, path) || m_held)
                                            return;
                                        std::unique_lock lock(m_mutex);
                                        m_held = true;
                                        m_changed.notify_all();
                                        // The wait gives up the mutex while it sleeps, which lets
                                        // the other two methods take it. The condition is checked
                                        // first, so a release that came earlier is not missed.
                                        m_changed.wait(lock, [this] { return m_released; });
                                    },
        nullptr };

    // Needs a commit already running on another thread. There is no time limit, so a commit that
    // ends before its first root move would leave the caller waiting.
    void wait_until_held()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_held; });
    }
    void release()
    {
        // The flag changes under the mutex, so the change cannot fall between the waiter's check
        // and its sleep.
        std::scoped_lock lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    // Serves both directions, held and released, so each waiter checks its own flag on waking.
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_released = false;
};

TEST(UpdateRecovery, a_recovery_started_during_a_commit_waits_for_it)
{
    UpdateFixture f;
    HeldCommit held;
    // Starts as a failure, so a result that the thread never stored cannot pass for success.
    Result<void> committed = failure("not run");
    std::thread committer([&] { committed = commit(f, held.files); });
    held.wait_until_held();

    // Atomic because it is read while the recovery thread may still be running. The plain results
    // are read only after the joins.
    std::atomic<bool> recovered { false };
    Result<void> recovery = failure("not run");
    std::thread recoverer([&] {
        recovery = recover_update_transaction();
        recovered = true;
    });
    // Gives a recovery that does not wait the time to finish. On a slow machine the check below
    // can pass too easily, but it cannot fail by mistake.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // An EXPECT, not an ASSERT: returning here would destroy threads that are not joined, which
    // ends the whole program.
    EXPECT_FALSE(recovered) << "the recovery ran while the commit held its record";
    EXPECT_TRUE(fs::exists(record_path()));
    // Has to come before the joins, since the commit sleeps in its callback until then.
    held.release();
    committer.join();
    recoverer.join();
    EXPECT_TRUE(committed) << committed.error();
    EXPECT_TRUE(recovery) << recovery.error();
    EXPECT_TRUE(f.holds_new_version());
}

// The beginnings of the messages a commit may answer with when an operation fails. A failed
// removal is not among them, so a commit that reported one would fail the test.
std::vector<std::string> const commit_failure_prefixes {
    "Не удалось прочитать транзакцию обновления: ",
    "Не удалось создать папку состояния: ",
    "Не удалось записать временный JSON: ",
    "Не удалось заменить JSON: ",
    "Не удалось завершить запись JSON: ",
    "Не удалось создать папку установки: ",
    "Не удалось создать резервную копию обновления: ",
    "В staging отсутствует игровой элемент: ",
    "Не удалось сохранить предыдущую версию игры: ",
    "Не удалось применить обновление игры: ",
};

// Unlike the commit, a recovery may report a failed removal.
std::vector<std::string> const recovery_failure_prefixes {
    "Не удалось прочитать транзакцию обновления: ",
    "Не удалось восстановить файлы предыдущей версии: ",
    "Не удалось удалить ",
    "Не удалось создать папку состояния: ",
    "Не удалось записать временный JSON: ",
    "Не удалось заменить JSON: ",
    "Не удалось завершить запись JSON: ",
};

TEST(UpdateFaults, a_fault_at_any_file_operation_of_the_commit_leaves_one_whole_version)
{
    auto const operations = test::clean_commit_journal().size();
    // With an empty journal the loops below would not run and the test would pass without checking
    // anything.
    ASSERT_GT(operations, 20u);
    std::size_t failed = 0;
    for (int const error : { ENOSPC, EIO }) {
        for (std::size_t k = 1; k <= operations; ++k) {
            SCOPED_TRACE("operation " + std::to_string(k) + ", " + platform::os_error_text(error));
            UpdateFixture f;
            FaultInjectingFileSystem files;
            // Only this one operation fails. Those after it work again, so the commit can still
            // roll back by itself.
            files.fail_nth(k, error);
            auto const committed = commit(f, files);
            // Whatever the commit left, the next command's recovery settles it.
            auto const recovered = recover_update_transaction();
            ASSERT_TRUE(recovered) << recovered.error();
            EXPECT_FALSE(fs::exists(record_path()));
            // A fault in the cleanup does not undo an update that is already in place, so the
            // commit may succeed in spite of it.
            if (committed) {
                EXPECT_TRUE(f.holds_new_version());
                continue;
            }
            ++failed;
            EXPECT_TRUE(starts_with_any(committed.error(), commit_failure_prefixes)) << committed.error();
            // The message must end with the cause the system gave. The exception is the missing
            // root, whose message ends with the root's name instead.
            EXPECT_TRUE(committed.error().ends_with(platform::os_error_text(error))
                || committed.error().starts_with("В staging отсутствует игровой элемент: "))
                << committed.error();
            EXPECT_TRUE(f.holds_old_version());
        }
    }
    // There are two rounds for each operation, one per error, so more than half of them must fail.
    // With 40 operations that means at least 41 of 80 rounds.
    EXPECT_GT(failed, operations); // most operations matter; the cleanup's do not
}

// Each round builds the same interrupted commit, fails one operation of its recovery, and then
// lets a second recovery run undisturbed.
void check_recovery_faults(std::size_t interrupted_at, bool expect_new_version)
{
    std::size_t operations = 0;
    {
        UpdateFixture f;
        test::interrupt_commit_at(f, interrupted_at);
        FaultInjectingFileSystem files;
        ASSERT_TRUE(recover_update_transaction(files));
        operations = files.journal().size();
    }
    for (int const error : { ENOSPC, EIO }) {
        for (std::size_t k = 1; k <= operations; ++k) {
            SCOPED_TRACE("operation " + std::to_string(k) + ", " + platform::os_error_text(error));
            UpdateFixture f;
            test::interrupt_commit_at(f, interrupted_at);
            FaultInjectingFileSystem files;
            files.fail_nth(k, error);
            auto const recovered = recover_update_transaction(files);
            if (!recovered) {
                EXPECT_TRUE(starts_with_any(recovered.error(), recovery_failure_prefixes))
                    << recovered.error();
                EXPECT_TRUE(recovered.error().ends_with(platform::os_error_text(error))) << recovered.error();
                // A recovery that failed must leave the record behind, as the next attempt has
                // nothing else to start from.
                EXPECT_TRUE(fs::exists(record_path()));
            }
            auto const again = recover_update_transaction();
            ASSERT_TRUE(again) << again.error();
            EXPECT_TRUE(expect_new_version ? f.holds_new_version() : f.holds_old_version());
            EXPECT_FALSE(fs::exists(record_path()));
        }
    }
}

TEST(UpdateFaults, a_fault_at_any_file_operation_of_a_rollback_leaves_the_record_for_the_next_one)
{
    auto const journal = test::clean_commit_journal();
    // The commit stops right after the last flush of the backup folder. If that is operation 12,
    // everything from 13 on fails: all roots are swapped but the record is not yet committed, so
    // the recovery has the most to put back.
    check_recovery_faults(test::ordinal_of_last(journal, test::ends_the_moves) + 1, false);
}

TEST(UpdateFaults, a_fault_at_any_file_operation_of_a_completion_leaves_the_record_for_the_next_one)
{
    auto const journal = test::clean_commit_journal();
    // Here the last record, the committed one, is already in place, so the recovery has to go
    // forward and finish the new version.
    check_recovery_faults(test::ordinal_of_last(journal, test::puts_a_record_in_place) + 1, true);
}

TEST(UpdateFaults, a_backup_that_an_earlier_cleanup_left_is_never_restored_by_a_rollback)
{
    // Uses the names of two real roots, so a rollback that looked only at names would take these
    // files for the ones it had set aside.
    auto const plant_stale_backup = [](UpdateFixture const& f) {
        test::write_fixture_file(f.backup_dir, "Tervak/stale.txt", "from an older version");
        test::write_fixture_file(f.backup_dir, "readme.txt", "readme v0");
    };
    // Where the commit over such a backup writes its first record.
    std::size_t first_record = 0;
    {
        UpdateFixture f;
        plant_stale_backup(f);
        FaultInjectingFileSystem files;
        ASSERT_TRUE(commit(f, files));
        auto const journal = files.journal();
        // The first match, not the last: the later record is the committed one. The clean journal
        // cannot be used for this, as the leftover backup may add operations ahead of the record.
        auto const found = std::ranges::find_if(journal, test::puts_a_record_in_place);
        ASSERT_NE(found, journal.end());
        first_record = static_cast<std::size_t>(found - journal.begin()) + 1;
    }
    UpdateFixture f;
    plant_stale_backup(f);
    // From an index of 9 the ordinal is 10, and everything from 11 on fails. The record is then in
    // place while the old roots have not been set aside, so whatever a rollback found in the
    // backup folder would be stale.
    test::interrupt_commit_at(f, first_record + 1);
    ASSERT_TRUE(recover_update_transaction());
    EXPECT_TRUE(f.holds_old_version());
    EXPECT_FALSE(fs::exists(record_path()));
}

TEST(UpdateFaults, a_commit_over_an_unfinished_update_settles_it_first_and_loses_no_old_file)
{
    auto const journal = test::clean_commit_journal();
    UpdateFixture f;
    // Leaves all roots swapped and the old ones in the backup, the state in which starting over
    // without a recovery could lose them.
    test::interrupt_commit_at(f, test::ordinal_of_last(journal, test::ends_the_moves) + 1);
    // The rollback puts the old roots back and drops the staged files, which
    // this commit then misses.
    EXPECT_EQ(test::failure_of(commit(f)), "В staging отсутствует игровой элемент: Tervak");
    EXPECT_TRUE(f.holds_old_version());
    EXPECT_FALSE(fs::exists(record_path()));
    EXPECT_FALSE(fs::exists(f.backup_dir));
}

} // namespace
