/*
 * Drives the command host from outside: each command is a process of its own, so what one leaves
 * for the next passes through the files of the launcher home. The tests read the host's exit code
 * and JSON lines, then look at the game folder and at the requests the local CDN received.
 * Installs are also cut off or overlapped by a second host, with a stalled download holding the
 * first at a known byte. Two tests mount disks and are skipped where the system refuses that.
 */
#include "command_host_fixture.h"

#include "core/sha256_hex.h"
#include "platform/process.h"
#include "support/fixture_files.h"
#include "support/mount_namespace.h"
#include "support/test_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>

namespace {

using tervak::test::CommandHostTest;
using tervak::test::Json;
using tervak::test::read_whole_file;
using tervak::test::shipping;
using tervak::test::vc_redist;
using tervak::test::wait_until;

TEST_F(CommandHostTest, the_first_launcher_state_is_one_answer_in_key_order)
{
    auto const run = host("get_launcher_state");

    ASSERT_EQ(run.exit_code, 0) << last_output;
    ASSERT_TRUE(run.answer) << last_output;
    // The JSON type keeps keys in the order they were read, so this list shows the order the host
    // wrote them in.
    std::vector<std::string> keys;
    for (auto const& [key, value] : run.answer->items())
        keys.push_back(key);
    EXPECT_EQ(keys,
        (std::vector<std::string> { "phase", "installedVersion", "currentPath", "isAuthenticated",
            "setupCompleted", "debqaEnabled", "debqaIgnoreManifestExecutable", "debqaCheckUpdates",
            "oauthEnvironment", "oauthEnvironmentSelectionRequired", "gameSource", "message" }));
    EXPECT_EQ((*run.answer)["phase"], "unauthorized");
    EXPECT_TRUE(run.events.empty());
}

// First-run setup writes the installed-programs entry through the built-in
// reg.exe, eight commands that each say so on Windows; none of it may come
// between the host's JSON lines.
TEST_F(CommandHostTest, first_run_setup_prints_only_json_lines_on_standard_output)
{
    // Setup runs from a copy inside the launcher home, and --exe names that copy as the launcher's
    // executable.
    std::filesystem::copy_file(TERVAK_COMMAND_HOST, home.executable());
    tervak::platform::ProcessSpec spec { .program = home.executable(),
        .arguments = { "--exe", home.executable().string(), "complete_initial_setup",
            Json { { "installDir", (home.root() / "Games").string() }, { "createShortcut", true } }.dump() },
        .output = tervak::platform::OutputHandling::capture };
    // Run directly and not through host(), which skips lines that do not start with "{" and would
    // hide the very output this test looks for. Capturing also keeps standard error apart from
    // standard output.
    auto const ran = tervak::platform::system_process_runner().run(spec);
    ASSERT_TRUE(ran) << ran.error();
    ASSERT_TRUE(ran->status.success()) << ran->standard_output << ran->standard_error;

    std::vector<Json> lines;
    std::istringstream output(ran->standard_output);
    for (std::string line; std::getline(output, line);) {
        // Text that does not parse gives a discarded value in place of an exception. That is no
        // object, and neither is a bare number or string, so both fail the next check along with
        // an empty line.
        auto parsed = Json::parse(line, nullptr, false);
        ASSERT_TRUE(parsed.is_object()) << "not a JSON line: " << line;
        lines.push_back(std::move(parsed));
    }
    ASSERT_FALSE(lines.empty());
    // The answer comes after the events, so it is the last line.
    EXPECT_EQ(lines.back()["answer"]["setupCompleted"], true) << ran->standard_output;
    // Shows that the registry commands did run; without this, a setup that skipped them would pass
    // for being quiet.
    EXPECT_NE(read_whole_file(home.config_home() / "tervak" / "registry" / "HKEY_CURRENT_USER.json")
                  .find("UninstallString"),
        std::string::npos);
}

TEST_F(CommandHostTest, a_failure_exits_one_with_its_text_and_an_unknown_command_two)
{
    // Nobody has signed in on this new home, so the command itself is known but refused.
    auto const refused = host("install_or_update");
    EXPECT_EQ(refused.exit_code, 1) << last_output;
    EXPECT_EQ(refused.failure, "Необходима авторизация");

    // Differs from the command above only in its capital letter: command names are matched by
    // exact case.
    auto const unknown = host("Install_or_update");
    EXPECT_EQ(unknown.exit_code, 2) << last_output;
    // Exit code 2 comes without a JSON answer or failure, so a caller has to look at the code to
    // tell this case.
    EXPECT_FALSE(unknown.answer || unknown.failure);
}

TEST_F(CommandHostTest, installs_the_game_from_the_cdn_after_a_test_sign_in)
{
    auto const tree = publish_game();
    provide_directx();

    ASSERT_EQ(host("set_mock_auth", R"({"userName":"Player","token":"token-1"})").exit_code, 0)
        << last_output;
    auto const install = host("install_or_update");

    ASSERT_EQ(install.exit_code, 0) << last_output;
    ASSERT_TRUE(install.answer) << last_output;
    EXPECT_EQ((*install.answer)["phase"], "ready");
    EXPECT_EQ((*install.answer)["installedVersion"], "1.0");
    auto const game_dir = std::filesystem::path((*install.answer)["currentPath"].get<std::string>());
    // Comparing digests keeps a failure message to two short strings in place of 700,000 bytes of
    // file content.
    for (auto const& [path, bytes] : tree)
        EXPECT_EQ(tervak::core::sha256_hex(read_whole_file(game_dir / path)), tervak::core::sha256_hex(bytes))
            << path;
    // The folder an update works in is gone once the install has ended.
    EXPECT_FALSE(std::filesystem::exists(game_dir / ".tervak-update"));
    std::vector<std::string> goals;
    for (auto const& event : install.events)
        if (event["event"] == "analytics://goal")
            goals.push_back(event["payload"]["goal"]);
    EXPECT_EQ(goals.front(), "GameDownloadStarted");
    EXPECT_EQ(goals.back(), "GameInstallFinished");
    // With the goal checked above, this makes GameInstallFinished the very last event: no progress
    // may follow it.
    EXPECT_EQ(install.events.back()["event"], "analytics://goal");
    // The message may come at any point among the progress events; only its presence is required.
    bool components_done = false;
    for (auto const& event : install.events)
        components_done |= event["event"] == "launcher://progress"
            && event["payload"]["message"] == "Дополнительные компоненты уже установлены";
    EXPECT_TRUE(components_done) << last_output;

    // A new process has to find the game ready from what the install saved.
    auto const again = host("get_launcher_state");
    EXPECT_EQ((*again.answer)["phase"], "ready");
    auto const running = host("is_game_running");
    EXPECT_EQ(running.answer, Json(false));
}

// The partial download of a file named `name` anywhere below `root`.
std::optional<std::filesystem::path> find_partial(std::filesystem::path const& root, std::string const& name)
{
    // The host may move or remove entries during this walk. The error code turns that into an
    // early end without an exception, and the callers poll, so a missed file is found on a later
    // try.
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entry(root, error), end; !error && entry != end;
         entry.increment(error))
        if (entry->path().filename().string().starts_with(name + ".partial."))
            return entry->path();
    return std::nullopt;
}

TEST_F(
    CommandHostTest, an_install_killed_during_the_download_resumes_from_its_partial_file_when_started_again)
{
    auto const tree = publish_game();
    provide_directx();
    ASSERT_EQ(host("set_mock_auth", R"({"userName":"Player","token":"token-1"})").exit_code, 0)
        << last_output;
    std::string const pak = "/1.0/Tervak/Content/Paks/main.pak";
    std::uint64_t const sent_before_stall = 100'000;
    // The pak has 700,000 bytes and stops after 100,000. The stall of 120 seconds is longer than
    // the wait of 60 below, so the download cannot finish before the kill.
    cdn().set_fault(pak, { .stall_after_bytes = sent_before_stall, .stall_seconds = 120 });

    auto const killed_output = home.root() / "killed-host.log";
    // Unlike host(), this returns while the program is still running, which leaves time to watch
    // its files and kill it.
    auto const pid = tervak::test::start_program(host_arguments("install_or_update"), killed_output);
    std::optional<std::filesystem::path> partial;
    // The small files finish first; the pak is cut off by the stall, so its
    // partial file stops at what was sent.
    bool const stalled = wait_until(
        [&] {
            partial = find_partial(home.root(), "main.pak");
            if (!partial)
                return false;
            // The partial file lies at Tervak/Content/Paks/ below the staging folder: the four
            // steps up pass Paks, Content and Tervak and end at staging.
            auto const staging = partial->parent_path().parent_path().parent_path().parent_path();
            std::error_code error;
            // If the file goes away in between, file_size gives the largest value of its type,
            // which is not 100,000, and the wait goes on. The two small files must have their
            // final names, or the later check that they were fetched once could fail.
            return std::filesystem::file_size(*partial, error) == sent_before_stall
                && std::filesystem::exists(staging / shipping)
                && std::filesystem::exists(staging / vc_redist);
        },
        std::chrono::seconds(60));
    ::kill(pid, SIGKILL);
    // The signal is only a request. Until the process is gone it could still write to the files
    // that are measured and resumed below.
    ASSERT_TRUE(wait_until([&] { return !tervak::test::program_running(pid); }));
    // Checked only after the kill, so that a wait that failed does not leave a host running behind
    // the test.
    ASSERT_TRUE(stalled) << read_whole_file(killed_output);
    // Measured on disk after the process has ended, as this is the byte the next run must go on
    // from: 100,000 gives a range that begins "bytes=100000-".
    auto const resumed_from = std::filesystem::file_size(*partial);
    // The number of requests so far is also the index of the first one the second run makes.
    auto const pak_requests_before = cdn().requests_for(pak).size();
    cdn().clear_faults();

    auto const install = host("install_or_update");

    ASSERT_EQ(install.exit_code, 0) << last_output;
    EXPECT_EQ((*install.answer)["phase"], "ready");
    auto const game_dir = std::filesystem::path((*install.answer)["currentPath"].get<std::string>());
    // The second run picked the same install folder, so the partial file it met is the one the
    // killed run left.
    EXPECT_TRUE(partial->string().starts_with((game_dir / ".tervak-update").string())) << *partial;
    for (auto const& [path, bytes] : tree)
        EXPECT_EQ(tervak::core::sha256_hex(read_whole_file(game_dir / path)), tervak::core::sha256_hex(bytes))
            << path;
    EXPECT_FALSE(std::filesystem::exists(game_dir / ".tervak-update"));
    auto const pak_requests = cdn().requests_for(pak);
    // Must stop the test on failure, because the next line reads the entry at that index.
    ASSERT_GT(pak_requests.size(), pak_requests_before);
    auto const& first_after_kill = pak_requests[pak_requests_before];
    EXPECT_TRUE(first_after_kill.range
        && first_after_kill.range->starts_with("bytes=" + std::to_string(resumed_from) + "-"))
        << first_after_kill.range.value_or("no Range");
    // A later request from byte 0 would mean the kept bytes were given up after all, even though
    // the first request was right.
    for (auto i = pak_requests_before; i < pak_requests.size(); ++i)
        EXPECT_FALSE(pak_requests[i].range && pak_requests[i].range->starts_with("bytes=0-"));
    // What the killed run had staged is kept, not fetched again.
    EXPECT_EQ(cdn().requests_for("/1.0/" + shipping).size(), 1u);
    EXPECT_EQ(cdn().requests_for("/1.0/" + vc_redist).size(), 1u);
}

// Two hosts on one launcher folder: what the second saves while the first is
// downloading stays in state.json when the first records its installation.
TEST_F(CommandHostTest, a_sign_out_and_a_speed_limit_saved_during_an_install_outlive_its_end)
{
    publish_game();
    provide_directx();
    ASSERT_EQ(host("set_mock_auth", R"({"userName":"Player","token":"token-1"})").exit_code, 0)
        << last_output;
    // The pak stops at a known byte and stays there until the other host has
    // saved both, however slowly the hosts start on a loaded machine.
    std::uint64_t const sent_before_stall = 100'000;
    cdn().set_fault("/1.0/Tervak/Content/Paks/main.pak",
        { .stall_after_bytes = sent_before_stall, .stall_seconds = 60, .stall_until_new_faults = true });

    // The path is kept because the log is read only at the end. Each host() call below takes the
    // next number and so writes to a log of its own.
    auto const install_output = host_output();
    auto const pid = tervak::test::start_program(host_arguments("install_or_update"), install_output);
    // The result is stored and checked further down: a failed assertion here would leave the test
    // with the host still running.
    bool const downloading = wait_until(
        [&] {
            auto const partial = find_partial(home.root(), "main.pak");
            std::error_code error;
            return partial && std::filesystem::file_size(*partial, error) == sent_before_stall;
        },
        std::chrono::seconds(30));
    auto const logout = host("logout");
    auto const limit = host("set_download_speed_limit", R"({"downloadSpeedLimitKbps":4096})");
    // Has to be read before the faults are cleared. Had the install ended by now, the two saves
    // would not have overlapped it and the test would show nothing.
    bool const raced = tervak::test::program_running(pid);
    // Releases the stalled pak, so the first host goes on to record its installation after both
    // saves.
    cdn().clear_faults();
    bool const ended
        = wait_until([&] { return !tervak::test::program_running(pid); }, std::chrono::seconds(60));
    // A host that hangs is stopped here so that it does not outlive the test and its folder.
    if (!ended)
        tervak::test::stop_program(pid);
    ASSERT_TRUE(downloading && raced && ended) << read_whole_file(install_output);
    EXPECT_EQ(logout.exit_code, 0);
    EXPECT_EQ(limit.exit_code, 0);

    // The program was started without collecting its exit code, so the 0 is only a filler; the
    // answer is what shows that the install succeeded.
    auto const install = read_run(install_output, 0);
    ASSERT_TRUE(install.answer) << last_output;
    EXPECT_EQ((*install.answer)["installedVersion"], "1.0");
    // This is the installing host's own answer. It was signed in when it started, so it must have
    // taken up the sign-out that the other host saved.
    EXPECT_EQ((*install.answer)["isAuthenticated"], false);
    auto const settings = host("get_launcher_settings");
    ASSERT_TRUE(settings.answer) << last_output;
    EXPECT_EQ((*settings.answer)["downloadSpeedLimitKbps"], 4096);
    auto const state = host("get_launcher_state");
    ASSERT_TRUE(state.answer) << last_output;
    // Being signed out decides the phase even though a game is installed; the version is still
    // reported beside it.
    EXPECT_EQ((*state.answer)["phase"], "unauthorized");
    EXPECT_EQ((*state.answer)["installedVersion"], "1.0");
}

// A game whose install folder the player never chose lies in the default
// folder of its time, on the volume with the most free space. A disk mounted
// since moves that default while an update cut off before its end still
// names the game's own folder: the update is settled there, and a record
// that names any other folder is still refused.
TEST_F(CommandHostTest, an_unfinished_update_of_the_game_is_settled_after_a_disk_moved_the_default_folder)
{
    // The mounts below then exist for this process and its children only, and leave the machine's
    // own /media as it was.
    if (auto const refused = tervak::test::enter_private_mount_namespace())
        GTEST_SKIP() << *refused;
    publish_game();
    auto const game_dir = sign_in_and_install();
    ASSERT_FALSE(game_dir.empty());
    // Used as both the previous and the new manifest of the records below, so settling the update
    // has no files to change.
    auto const manifest = Json::parse(read_whole_file(home.data_dir() / "installed-game-manifest.json"));
    // Each case starts from the installed game's state.
    auto const installed_state = read_whole_file(home.data_dir() / "state.json");

    // Names the folder below /media in which the disk of this player is mounted.
    home.environment().set("USER", "tervak-player");
    // An empty file system over /media hides the machine's own disks, which could otherwise become
    // the default, and gives a place to create the folder for the next mount. It is declared
    // first, so it is unmounted last.
    auto const media = tervak::test::ScopedMount::tmpfs("/media");
    std::filesystem::create_directories("/media/tervak-player/disk");
    // 1 << 50 bytes is 1 PiB, meant to exceed the free space of the real volumes. A tmpfs takes
    // memory only for what is written, so the size costs nothing.
    auto const disk
        = tervak::test::ScopedMount::tmpfs("/media/tervak-player/disk", std::uint64_t { 1 } << 50);

    struct Case {
        char const* what;
        std::filesystem::path folder;
        bool array_form;
        // Empty where the host must settle the record and report no failure.
        std::optional<std::string> failure;
    };
    auto const elsewhere = home.root() / "Elsewhere" / "Tervak";
    Case const cases[] = {
        { "the game's folder", game_dir, false, std::nullopt },
        // As other writers of the record know it: seven values, in order.
        { "the game's folder in the array form", game_dir, true, std::nullopt },
        { "another folder", elsewhere, false,
            "Некорректная транзакция обновления: папка игры не совпадает с папкой установки: "
                + elsewhere.string() },
    };
    auto const record_path = home.data_dir() / "game-update-transaction.json";
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // What a commit leaves when it is cut off after its last write.
        auto const update = c.folder / ".tervak-update" / "1.0-0123456789abcdef";
        // The order of the keys matters here: the array form below is made by taking the seven
        // values in this order, without their names.
        Json record { { "installDir", c.folder.string() }, { "stagingDir", (update / "staging").string() },
            { "backupDir", (update / "backup").string() }, { "roots", { "Tervak" } },
            { "previousManifest", manifest }, { "newManifest", manifest }, { "committed", true } };
        if (c.array_form) {
            auto values = Json::array();
            for (auto const& [key, value] : record.items())
                values.push_back(value);
            record = values;
        }
        tervak::test::write_fixture_file(home.data_dir(), record_path.filename().string(), record.dump(2));
        // The host may have saved a changed state in the case before, so the file is put back each
        // time.
        tervak::test::write_fixture_file(home.data_dir(), "state.json", installed_state);

        // Asking for the state is enough to have the unfinished update settled; no install command
        // is needed.
        auto const run = host("get_launcher_state");

        EXPECT_EQ(run.failure, c.failure) << last_output;
        // A settled record is removed, and a refused one stays on disk.
        EXPECT_EQ(std::filesystem::exists(record_path), c.failure.has_value());
        EXPECT_TRUE(std::filesystem::is_regular_file(game_dir / shipping));
        // Clears a refused record away; where the host has already removed it, this does nothing.
        std::filesystem::remove(record_path);
    }
}

// With no install folder chosen, the game goes to the default folder of its
// time, on the volume with the most free space. A disk mounted after the
// install moves that default; the game stays where it was put, and the state
// answer and every game command go on finding it there.
TEST_F(CommandHostTest, a_game_in_the_default_folder_stays_installed_when_a_disk_moves_the_default)
{
    if (auto const refused = tervak::test::enter_private_mount_namespace())
        GTEST_SKIP() << *refused;
    home.environment().set("USER", "tervak-player");
    // Mounted before the install but still without a disk, so the default folder of that time lies
    // on another volume.
    auto const media = tervak::test::ScopedMount::tmpfs("/media");
    publish_version("1.0");
    auto const game_dir = sign_in_and_install();
    ASSERT_FALSE(game_dir.empty());

    std::filesystem::create_directories("/media/tervak-player/disk");
    // 100 << 40 bytes is 100 TiB, enough to make this the volume with the most free space.
    auto const disk
        = tervak::test::ScopedMount::tmpfs("/media/tervak-player/disk", std::uint64_t { 100 } << 40);
    auto const settings = host("get_launcher_settings");
    // Proves that the default did move. Otherwise the checks below would pass without testing
    // anything.
    ASSERT_EQ((*settings.answer)["defaultInstallDir"], "/media/tervak-player/disk/Games/Tervak")
        << last_output;

    auto const state = host("get_launcher_state");
    EXPECT_EQ((*state.answer)["phase"], "ready") << last_output;
    EXPECT_EQ((*state.answer)["installedVersion"], "1.0");
    EXPECT_EQ((*state.answer)["currentPath"], game_dir.string());
    auto const verified = host("verify_game_files");
    EXPECT_EQ(verified.exit_code, 0) << last_output;
    EXPECT_EQ((*verified.answer)["currentPath"], game_dir.string());
    // The bytes of the executable depend on the version, so finding those of 2.0 in the old folder
    // shows that the update was written there.
    auto const next = publish_version("2.0");
    auto const update = host("install_or_update");
    ASSERT_EQ(update.exit_code, 0) << last_output;
    EXPECT_EQ((*update.answer)["installedVersion"], "2.0");
    EXPECT_EQ((*update.answer)["currentPath"], game_dir.string());
    EXPECT_EQ(read_whole_file(game_dir / shipping), next.tree.at(shipping));
    auto const deleted = host("delete_game");
    ASSERT_EQ(deleted.exit_code, 0) << last_output;
    // The key is still in the answer, with null for its value.
    EXPECT_EQ((*deleted.answer)["installedVersion"], nullptr);
    EXPECT_FALSE(std::filesystem::exists(game_dir / shipping));
    // Checked last, so it covers the verification, the update and the removal: none of them
    // created a game folder on the new disk.
    EXPECT_FALSE(std::filesystem::exists("/media/tervak-player/disk/Games"));
}

// The page's selection is read by the reader built for it, whose texts the
// command's failure carries.
TEST_F(CommandHostTest, select_game_source_refuses_a_selection_that_does_not_read_with_the_readers_text)
{
    tervak::test::write_fixture_file(home.data_dir(), "state.json", R"({"debqa":true})");
    struct Case {
        char const* selection;
        std::optional<std::string> failure;
    };
    // A selection is read either as an array of exactly three values, by position, or as a map
    // with named keys. Only the first row is accepted. Four values and two are refused with
    // different texts, and "Release" fails because the names are matched by exact case.
    Case const cases[] = {
        { R"(["release",null,null])", std::nullopt },
        { R"(["release",null,null,1])", "invalid length 4, expected fewer elements in array" },
        { R"(["release",null])", "invalid length 2, expected struct GameSourceSelection with 3 elements" },
        { R"({"source":5})", "invalid type: integer `5`, expected string or map" },
        { R"({"source":{"release":null,"test1":null}})",
            "invalid value: map, expected map with a single key" },
        { R"({"source":"Release"})",
            "unknown variant `Release`, expected one of `release`, `test1`, `test2`, `test3`, `test4`, "
            "`custom`, "
            "`local`" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.selection);
        // The selection is parsed first so that it goes in as a JSON value; passed as it stands it
        // would arrive as one long string.
        auto const run
            = host("select_game_source", Json { { "selection", Json::parse(c.selection) } }.dump());
        // The reader's text comes after a prefix naming the argument and the command. For the
        // accepted row both sides must be empty.
        EXPECT_EQ(run.failure,
            c.failure
                ? std::optional("invalid args `selection` for command `select_game_source`: " + *c.failure)
                : std::nullopt)
            << last_output;
        EXPECT_EQ(run.exit_code, c.failure ? 1 : 0) << last_output;
    }
}

} // namespace
