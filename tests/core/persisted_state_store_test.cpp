/*
 * Runs the state store through load, save and update in a test folder, then checks the returned
 * state, the exact text of state.json and the error texts. Most tests share one path: save a
 * state, read the file back with its protected values masked, and load it again. The failure tests
 * first arm an error in the file system under the store, so the next matching operation fails and
 * the old file can be compared. The last test drops the fault injection and has several threads
 * update one store while another thread reads the file directly.
 */
#include "state_file_fixture.h"

#include "core/manifest_address.h"
#include "core/tracker_lvid.h"

#include <atomic>
#include <cerrno>
#include <thread>

using namespace state_test;
using tervak::core::GameSource;
using tervak::core::PersistedState;
using tervak::platform::FileOperation;

namespace {

// Adds nothing to the fixture and only gives the tests their suite name. GoogleTest builds a new
// fixture object for each test, so no test sees an armed failure or a member changed by another.
class StateStore : public StateFileTest { };

// The system's file system without the flushes to stable storage: they are
// what makes a save survive a power cut, and the thread test below, which is
// about the lock and the rename, would spend a minute waiting on them.
class UnflushedFileSystem final : public tervak::platform::FileSystem {
public:
    using Path = std::filesystem::path;
    template<class T>
    using Result = tervak::Result<T>;

    Result<tervak::platform::FileStatus> status(
        Path const& path, tervak::platform::LinkHandling links) override
    {
        return m_inner.status(path, links);
    }
    Result<std::vector<tervak::platform::FolderEntry>> list_folder(Path const& folder) override
    {
        return m_inner.list_folder(folder);
    }
    Result<void> create_directories(Path const& folder) override
    {
        return m_inner.create_directories(folder);
    }
    Result<void> create_private_directories(Path const& folder) override
    {
        return m_inner.create_private_directories(folder);
    }
    Result<std::string> read_file(Path const& path) override { return m_inner.read_file(path); }
    // The requested durability is left unnamed and dropped, and every write goes down as buffered.
    // The bytes and the path pass through unchanged, so the content of the file is the same as
    // with the real file system.
    Result<void> write_file(Path const& path, std::string_view bytes, tervak::platform::Durability) override
    {
        return m_inner.write_file(path, bytes, tervak::platform::Durability::buffered);
    }
    Result<void> rename(Path const& from, Path const& to) override { return m_inner.rename(from, to); }
    Result<void> remove_file(Path const& path) override { return m_inner.remove_file(path); }
    Result<void> remove_folder(Path const& folder) override { return m_inner.remove_folder(folder); }
    Result<void> remove_tree(Path const& path) override { return m_inner.remove_tree(path); }
    Result<void> hard_link(Path const& existing, Path const& link) override
    {
        return m_inner.hard_link(existing, link);
    }
    Result<void> copy_file(Path const& from, Path const& to) override { return m_inner.copy_file(from, to); }
    // Reports success without calling the inner file system, since a caller must not take the
    // skipped flush for a failed one.
    Result<void> sync_folder(Path const&) override { return {}; }
    Result<tervak::platform::ReadableFile> open_for_reading(Path const& path) override
    {
        return m_inner.open_for_reading(path);
    }
    Result<tervak::platform::WritableFile> open_for_writing(
        Path const& path, tervak::platform::WriteStart start) override
    {
        return m_inner.open_for_writing(path, start);
    }
    // The result comes from the inner file system, so calls made through it do not pass through
    // the overrides of this class.
    std::shared_ptr<tervak::platform::FileSystem> walked_from(Path const& root) override
    {
        return m_inner.walked_from(root);
    }

private:
    // A reference, not an owned object. The class holds no changeable state of its own, so it adds
    // nothing that the threads of the test below would have to lock.
    tervak::platform::FileSystem& m_inner = tervak::platform::system_file_system();
};

// Arms a failure of the next operation of a kind.
void fail_next(tervak::platform::FaultInjectingFileSystem& files, FileOperation kind, int error_code)
{
    // fail_nth takes a position, counted from one, among the operations of one kind. Those already
    // in the journal are therefore counted and one is added: after two renames the third is armed.
    // Call this right before the operation that should fail, as any earlier one of the same kind
    // would take the failure.
    auto const journal = files.journal();
    auto const done
        = std::ranges::count_if(journal, [&](auto const& entry) { return entry.operation == kind; });
    // count_if returns a signed count, while fail_nth is given an unsigned position. The count is
    // never negative, so the cast loses nothing.
    files.fail_nth(static_cast<std::size_t>(done) + 1, error_code, kind);
}

// With no file, load returns more than a default PersistedState: it also fills in the executable,
// a valid visitor id and the built-in manifest address. A parsed empty object has none of these.
TEST_F(StateStore, without_a_file_loads_fresh_defaults_and_writes_nothing)
{
    auto const first = store.load();
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_TRUE(first->launch_at_startup);
    EXPECT_TRUE(first->reopen_after_game_exit);
    EXPECT_EQ(first->close_action, tervak::core::CloseAction::MinimizeToTray);
    EXPECT_EQ(first->executable, "Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe");
    EXPECT_TRUE(first->pending_analytics_goals.empty());
    EXPECT_TRUE(tervak::core::is_valid_tracker_lvid(first->mytracker_lvid));
    EXPECT_EQ(first->manifest_url, tervak::core::builtin_release_manifest_url());

    // Nothing was saved by the first load, so the second has no id to find and makes another. A
    // caller that wants a lasting id must save the state it was given.
    auto const second = store.load();
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_NE(first->mytracker_lvid, second->mytracker_lvid);
    // Not even the folder may appear, so the check is on the data folder rather than on the file.
    EXPECT_FALSE(std::filesystem::exists(home.data_dir()));
}

// Pins the order of the keys, the indentation and the choice between null and no key at all. An
// absent installedVersion is written as null, for example, while an absent download limit leaves
// no line.
TEST_F(StateStore, a_fresh_state_saves_as_the_golden_file)
{
    auto const state = store.load();
    ASSERT_TRUE(state.has_value()) << state.error();
    ASSERT_TRUE(store.save(*state).has_value());

    ClearValues clear;
    // Masking puts a fixed placeholder where a protected value stood and hands its clear form out
    // through the argument, so the text and the value can be checked separately.
    auto text = masked_state(&clear);
    // The id differs from run to run and has to be swapped for a fixed word before the comparison.
    // If the saved file did not hold the id that load returned, find would give npos and replace
    // would throw std::out_of_range, which also fails the test.
    text.replace(text.find(state->mytracker_lvid), state->mytracker_lvid.size(), "<lvid>");
    EXPECT_EQ(text, R"({
  "installedVersion": null,
  "currentPath": null,
  "executable": "Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe",
  "installDir": null,
  "encryptedAuth": null,
  "prerequisitesInstalledFor": null,
  "setupCompleted": false,
  "launchAtStartup": true,
  "reopenAfterGameExit": true,
  "closeAction": "minimize-to-tray",
  "pendingAnalyticsGoals": [],
  "firstGameRunRecordedFor": null,
  "mytrackerLvid": "<lvid>",
  "encryptedManifestUrl": "<protected>"
})");
    EXPECT_EQ(clear.manifest_url, tervak::core::builtin_release_manifest_url());
    // A finished save must leave no temporary file beside the real one.
    EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "state.tmp"));
}

TEST_F(StateStore, goals_and_credentials_save_as_the_golden_file_with_no_secret_in_clear)
{
    PersistedState state;
    state.installed_version = "1.4.0";
    state.current_path = "C:\\Games\\Tervak\\tervak";
    state.install_dir = "C:\\Games\\Tervak";
    state.yandex_id = "1130000012345678";
    state.auth_token = "y0_secret-token-7f3a";
    state.pending_analytics_goals = { "LauncherInstallerOpened", "LauncherInstallFinished" };
    state.download_speed_limit_kbps = 2048;
    state.mytracker_lvid = "0123456789abcdef0123456789ABCDEF";
    // The address carries a key in its query, so the whole address counts as a secret and not just
    // the account data.
    state.manifest_url = "https://mirror.example/tervak/manifest.json?key=s3cr3t";
    ASSERT_TRUE(store.save(state).has_value());

    // The search needs the raw file, because masking could hide a leak. The host and the query
    // value of the address are looked for separately, so a fragment left in clear is found too.
    auto const raw = read_state();
    for (auto const* secret : { "1130000012345678", "y0_secret-token-7f3a", "mirror.example", "s3cr3t" })
        EXPECT_EQ(raw.find(secret), std::string::npos) << secret;
    ClearValues clear;
    // The state was built by hand and not loaded, which is why the executable is null here. The
    // download limit now has a value and gets its line between closeAction and the goals.
    EXPECT_EQ(masked_state(&clear), R"({
  "installedVersion": "1.4.0",
  "currentPath": "C:\\Games\\Tervak\\tervak",
  "executable": null,
  "installDir": "C:\\Games\\Tervak",
  "encryptedAuth": "<protected>",
  "prerequisitesInstalledFor": null,
  "setupCompleted": false,
  "launchAtStartup": true,
  "reopenAfterGameExit": true,
  "closeAction": "minimize-to-tray",
  "downloadSpeedLimitKbps": 2048,
  "pendingAnalyticsGoals": [
    "LauncherInstallerOpened",
    "LauncherInstallFinished"
  ],
  "firstGameRunRecordedFor": null,
  "mytrackerLvid": "0123456789abcdef0123456789ABCDEF",
  "encryptedManifestUrl": "<protected>"
})");
    // Stops the test if no credentials were recovered, since the next lines dereference the
    // optional.
    ASSERT_TRUE(clear.credentials);
    EXPECT_EQ(clear.credentials->yandex_id, "1130000012345678");
    EXPECT_EQ(clear.credentials->auth_token, "y0_secret-token-7f3a");
    EXPECT_EQ(clear.manifest_url, state.manifest_url);

    // Closes the circle: load has to turn the protected values back into the clear fields the
    // caller had set.
    auto const reloaded = store.load();
    ASSERT_TRUE(reloaded.has_value()) << reloaded.error();
    EXPECT_EQ(reloaded->auth_token, state.auth_token);
    EXPECT_EQ(reloaded->yandex_id, state.yandex_id);
    EXPECT_EQ(reloaded->manifest_url, state.manifest_url);
    EXPECT_EQ(reloaded->pending_analytics_goals, state.pending_analytics_goals);
}

// The id and the token are protected together as one value, so having only one of them must
// neither drop the pair nor invent the other.
TEST_F(StateStore, credentials_protect_a_lone_id_with_a_null_token)
{
    PersistedState state;
    state.yandex_id = "42";
    state.mytracker_lvid = "0123456789abcdef0123456789abcdef";
    ASSERT_TRUE(store.save(state).has_value());
    ClearValues clear;
    // The masked text itself is not needed here; the call is made to fill the clear values.
    masked_state(&clear);
    ASSERT_TRUE(clear.credentials);
    EXPECT_EQ(clear.credentials->yandex_id, "42");
    EXPECT_FALSE(clear.credentials->auth_token);
    // The missing token stays in the text as a key with null and is not left out.
    auto const text = tervak::core::encrypted_auth_data_text(*clear.credentials);
    EXPECT_EQ(text, R"({"yandex_id":"42","auth_token":null})");
}

// One row of the table: what is saved and which lines it must add to the file. The expected lines
// are spliced in as they are, so they need their own two-space indentation and closing line break.
struct DebqaCase {
    char const* name;
    // Three states, and all are kept apart: no value writes no key, false writes the key alone,
    // and true also lets the other debqa settings through.
    std::optional<bool> debqa;
    GameSource source;
    char const* written_lines; // between "closeAction" and "pendingAnalyticsGoals"
};

// GoogleTest finds this overload through the namespace of its argument and then shows the row's
// name in a failure message instead of the bytes of the struct.
void PrintTo(DebqaCase const& c, std::ostream* out) { *out << c.name; }

// The fixture already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class StateStoreDebqaFields : public StateFileTest, public testing::WithParamInterface<DebqaCase> { };

TEST_P(StateStoreDebqaFields, are_written_only_in_debqa_mode_and_the_caller_keeps_its_values)
{
    auto const& c = GetParam();
    PersistedState state;
    state.debqa = c.debqa;
    state.game_source = c.source;
    state.mytracker_lvid = "0123456789abcdef0123456789abcdef";
    ASSERT_TRUE(store.save(state).has_value());
    // Save leaves the debqa settings out of the file but must not clear them in the state it was
    // passed, as the running program may still use them.
    EXPECT_EQ(state.game_source, c.source);

    // The first piece is made a std::string because two character pointers cannot be added.
    EXPECT_EQ(masked_state(),
        std::string(R"({
  "installedVersion": null,
  "currentPath": null,
  "executable": null,
  "installDir": null,
  "encryptedAuth": null,
  "prerequisitesInstalledFor": null,
  "setupCompleted": false,
  "launchAtStartup": true,
  "reopenAfterGameExit": true,
  "closeAction": "minimize-to-tray",
)") + c.written_lines
            + R"(  "pendingAnalyticsGoals": [],
  "firstGameRunRecordedFor": null,
  "mytrackerLvid": "0123456789abcdef0123456789abcdef",
  "encryptedManifestUrl": "<protected>"
})");
    auto const reloaded = store.load();
    ASSERT_TRUE(reloaded.has_value()) << reloaded.error();
    EXPECT_EQ(reloaded->debqa, c.debqa);
    // An optional without a value is not equal to true, so absent and false both expect Release.
    // The row false_test1 saves Test1 and gets Release back, while true_test1 gets Test1.
    EXPECT_EQ(reloaded->game_source, c.debqa == true ? c.source : GameSource::Release);
}

// Compare the two rows with true: Release is the default source and gets no line even in debqa
// mode, while Test1 does.
INSTANTIATE_TEST_SUITE_P(Table, StateStoreDebqaFields,
    testing::Values(DebqaCase { "absent_release", std::nullopt, GameSource::Release, "" },
        DebqaCase { "absent_test1", std::nullopt, GameSource::Test1, "" },
        DebqaCase { "false_release", false, GameSource::Release, "  \"debqa\": false,\n" },
        DebqaCase { "false_test1", false, GameSource::Test1, "  \"debqa\": false,\n" },
        DebqaCase { "true_release", true, GameSource::Release, "  \"debqa\": true,\n" },
        DebqaCase {
            "true_test1", true, GameSource::Test1, "  \"debqa\": true,\n  \"gameSource\": \"test1\",\n" }));

// The flag itself survives as false, and the settings under it come back as defaults.
TEST_F(StateStore, outside_debqa_mode_every_debqa_setting_is_forgotten)
{
    PersistedState state;
    state.debqa = false;
    state.debqa_ignore_manifest_executable = true;
    state.debqa_check_updates = true;
    // Prod and Custom are chosen because they differ from the defaults, Stage4 and Release. A
    // value equal to its default would pass even if it had been kept.
    state.oauth_environment = tervak::core::OAuthEnvironment::Prod;
    state.oauth_environment_selected = true;
    state.game_source = GameSource::Custom;
    state.installed_game_source = GameSource::Test2;
    state.custom_manifest_url = "https://custom/manifest.json";
    state.local_game_dir = "D:\\Game";
    ASSERT_TRUE(store.save(state).has_value());
    auto const reloaded = store.load();
    ASSERT_TRUE(reloaded.has_value()) << reloaded.error();
    PersistedState const defaults;
    EXPECT_EQ(reloaded->debqa, false);
    EXPECT_EQ(reloaded->debqa_ignore_manifest_executable, defaults.debqa_ignore_manifest_executable);
    EXPECT_EQ(reloaded->debqa_check_updates, defaults.debqa_check_updates);
    EXPECT_EQ(reloaded->oauth_environment, defaults.oauth_environment);
    EXPECT_EQ(reloaded->oauth_environment_selected, defaults.oauth_environment_selected);
    EXPECT_EQ(reloaded->game_source, defaults.game_source);
    EXPECT_EQ(reloaded->installed_game_source, defaults.installed_game_source);
    EXPECT_EQ(reloaded->custom_manifest_url, defaults.custom_manifest_url);
    EXPECT_EQ(reloaded->local_game_dir, defaults.local_game_dir);
}

// The leading space shows that the address is stored without trimming. Blank means nothing but
// white space, and then no key is written.
TEST_F(StateStore, a_custom_manifest_address_is_kept_protected_in_debqa_mode_unless_blank)
{
    PersistedState state;
    state.debqa = true;
    state.game_source = GameSource::Custom;
    state.custom_manifest_url = " https://custom.example/m.json";
    ASSERT_TRUE(store.save(state).has_value());
    ClearValues clear;
    masked_state(&clear);
    EXPECT_EQ(clear.custom_manifest_url, " https://custom.example/m.json");
    EXPECT_EQ(read_state().find("custom.example"), std::string::npos);
    auto reloaded = store.load();
    ASSERT_TRUE(reloaded.has_value()) << reloaded.error();
    EXPECT_EQ(reloaded->custom_manifest_url, " https://custom.example/m.json");

    // The file still holds the protected address of the first save, so this also shows that a
    // blank value removes the old key.
    state.custom_manifest_url = "   ";
    ASSERT_TRUE(store.save(state).has_value());
    EXPECT_EQ(read_state().find("encryptedCustomManifestUrl"), std::string::npos);
    reloaded = store.load();
    ASSERT_TRUE(reloaded.has_value()) << reloaded.error();
    EXPECT_FALSE(reloaded->custom_manifest_url);
}

TEST_F(StateStore, a_state_file_that_cannot_be_inspected_is_an_error_and_stays_untouched)
{
    write_state(R"({"installDir":"C:\\Mine"})");
    // Failing to inspect the file is not the same as having no file. If load took it for absent,
    // it would return fresh defaults, and a later save would wipe the user's settings.
    files.fail_nth(1, EACCES, FileOperation::status);
    auto const state = store.load();
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error(), "Не удалось прочитать state.json: Permission denied (os error 13)");
    EXPECT_EQ(read_state(), R"({"installDir":"C:\\Mine"})");
}

TEST_F(StateStore, a_state_file_that_is_not_utf8_fails_with_the_read_text)
{
    // The byte 0xFF cannot occur in UTF-8 text. The escaped quote after it also ends the hex
    // escape, which would otherwise swallow any hex digits that follow.
    write_state("{\"installDir\":\"\xff\"}");
    auto const state = store.load();
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error(), "Не удалось прочитать state.json: stream did not contain valid UTF-8");
}

// Fails the save at three steps in turn: writing, creating the folder and renaming. The file must
// stay as it was until the new one replaces it, and the legacy token must outlive every failed
// attempt, since it goes only after a save that succeeded.
TEST_F(StateStore, save_failures_keep_the_previous_file_whole_and_the_legacy_token)
{
    PersistedState state;
    state.mytracker_lvid = "0123456789abcdef0123456789abcdef";
    state.install_dir = "C:\\Before";
    ASSERT_TRUE(store.save(state).has_value());
    auto const before = read_state();
    write_text(token_path(), "legacy");

    state.install_dir = "C:\\After";
    fail_next(files, FileOperation::write_file, ENOSPC);
    auto saved = store.save(state);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Не удалось сохранить state.json: No space left on device (os error 28)");
    EXPECT_EQ(read_state(), before);
    EXPECT_TRUE(std::filesystem::exists(token_path()));

    // This step has its own message, about the folder, while a failed write and a failed rename
    // share the one about state.json.
    fail_next(files, FileOperation::create_directories, ENOSPC);
    saved = store.save(state);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Не удалось создать папку состояния: No space left on device (os error 28)");

    fail_next(files, FileOperation::rename, EIO);
    saved = store.save(state);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Не удалось сохранить state.json: Input/output error (os error 5)");
    EXPECT_EQ(read_state(), before);

    // Each armed failure fires once, so this save meets none. It uses the same state as the failed
    // ones, which shows that a caller can simply try again.
    ASSERT_TRUE(store.save(state).has_value());
    // JSON doubles the backslash in the file, and the C++ literal doubles each of those again,
    // hence four.
    EXPECT_NE(read_state().find("C:\\\\After"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(token_path()));
}

// This load has to save the converted file before it returns. When that fails, the caller gets the
// text of the save error instead of a state, and the old file stays whole for another attempt.
TEST_F(StateStore, a_migrating_load_fails_with_the_text_of_its_failed_save)
{
    std::string const legacy = R"({"manifestUrl":"https://mirror.example/m.json","mytrackerLvid":"x"})";
    write_state(legacy);
    fail_next(files, FileOperation::write_file, ENOSPC);
    auto const state = store.load();
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error(), "Не удалось сохранить state.json: No space left on device (os error 28)");
    EXPECT_EQ(read_state(), legacy);
}

TEST_F(StateStore, a_failed_change_saves_nothing)
{
    PersistedState state;
    state.mytracker_lvid = "0123456789abcdef0123456789abcdef";
    state.manifest_url = "https://cdn.example/m.json";
    ASSERT_TRUE(store.save(state).has_value());
    auto const before = read_state();
    // The callback changes the state first and fails afterwards, so the changed copy must be
    // thrown away. Its error reaches the caller word for word.
    auto const updated = store.update([](PersistedState& s) -> tervak::Result<void> {
        s.install_dir = "C:\\Never";
        return tervak::failure("Папка недоступна");
    });
    ASSERT_FALSE(updated.has_value());
    EXPECT_EQ(updated.error(), "Папка недоступна");
    EXPECT_EQ(read_state(), before);
}

TEST_F(StateStore, concurrent_updates_lose_no_change_and_readers_always_see_a_whole_file)
{
    constexpr int writers = 8;
    constexpr int cycles = 200;
    // Declared before the store built on it, so it is destroyed after it.
    UnflushedFileSystem unflushed;
    tervak::core::PersistedStateStore shared_store(unflushed);
    // The reader starts before any writer and needs a whole file from its first read, or it would
    // count a broken one.
    ASSERT_TRUE(shared_store.save(PersistedState {}).has_value());

    std::atomic<bool> done = false;
    std::atomic<int> reads = 0;
    std::atomic<int> broken_reads = 0;
    // Reads the path directly and not through the store, so the store's lock does not cover it.
    // Only replacing the file in one step keeps it from seeing half a text, which would fail to
    // parse.
    std::thread reader([&] {
        while (!done) {
            auto const text = read_whole_file(state_path());
            if (!tervak::core::parse_persisted_state(text))
                ++broken_reads;
            ++reads;
        }
    });
    // Each change counts one up: a change lost to an interleaved
    // load-change-save would leave the count short.
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    for (int writer = 0; writer < writers; ++writer) {
        // The threads hold references to the locals of this test. No ASSERT stands between their
        // start and the joins, because an early return would destroy a joinable thread and end the
        // process.
        threads.emplace_back([&] {
            for (int cycle = 0; cycle < cycles; ++cycle) {
                auto const updated = shared_store.update([](PersistedState& s) -> tervak::Result<void> {
                    // The first saved state has no limit, so the count starts from zero and the
                    // first update writes 1.
                    s.download_speed_limit_kbps = s.download_speed_limit_kbps.value_or(0) + 1;
                    return {};
                });
                if (!updated)
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Set only after the writers have been joined, so the reader keeps going for as long as the
    // file is being replaced.
    done = true;
    reader.join();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(broken_reads, 0) << "of " << reads << " reads";
    // Without a single read, zero broken reads would prove nothing.
    EXPECT_GT(reads, 0);
    auto const final_state = shared_store.load();
    ASSERT_TRUE(final_state.has_value()) << final_state.error();
    // Eight writers with 200 cycles each give 1600. The braces accept the signed product because
    // it is a constant that fits.
    EXPECT_EQ(final_state->download_speed_limit_kbps, std::uint64_t { writers * cycles });
}

} // namespace
