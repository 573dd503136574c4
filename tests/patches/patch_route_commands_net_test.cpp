/*
 * Runs the install command end to end against a test CDN, first to install version 1 and then to
 * update to version 2 by patch. The tests judge an update by its answer, its standard error lines,
 * the paths it requested and the digests of the game folder. install_then_publish has to come
 * before update(), since it also marks where the update's requests begin. The download flags are
 * global and the launcher state lives in a temporary home, so both are set up anew for each test.
 */
#include "core/persisted_state_store.h"
#include "core/sha256_hex.h"
#include "game/discarded_backup.h"
#include "game/download_flags.h"
#include "game/progress_fakes.h"
#include "game/update_staging.h"
#include "game_commands/install_or_update.h"
#include "patches/delta_update_fixture.h"
#include "patches/tool_fixture.h"
#include "patches/update_fixture.h"
#include "support/cdn_test.h"
#include "support/temporary_launcher_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using tervak::game::DOWNLOAD_CANCELLED;
using tervak::game::DOWNLOAD_CANCELLED_TEXT;
using tervak::game::DOWNLOAD_CLEANUP_RUNNING;
using tervak::game_commands::GameCommandContext;
using tervak::game_commands::install_or_update;
using tervak::game_commands::LauncherStateAnswer;
using tervak::test::DeltaUpdate;
using tervak::test::digests_of;
using tervak::test::DownloadFlagsCleared;
using tervak::test::FakeTime;
using tervak::test::lines_of;
using tervak::test::PackageDamage;
using tervak::test::RecordingEmitter;
using tervak::test::tree_digests;
using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

namespace {

// Version 1 installed from the test CDN by the install command, then version
// 2 published with its patch catalogue beside the manifest.
class PatchRouteCommandsTest : public tervak::test::CdnTest {
protected:
    void SetUp() override
    {
        CdnTest::SetUp();
        DownloadFlagsCleared::clear();
        // Both addresses must be in place before the first command, which finds the version order
        // and the manifest through them.
        m_home.environment().set("TERVAK_GAME_VERSION_ORDER_URL", cdn().url("/order.json"));
        m_home.environment().set("TERVAK_MANIFEST_URL", cdn().url("/manifest.json"));
        fixture("/order.json",
            R"({"schemaVersion":1,"versions":[{"gameVersion":"1","order":1},{"gameVersion":"2","order":2}]})");
        // The loaded state is written straight back, so a saved state exists before the first
        // command needs one.
        auto state = tervak::core::load_persisted_state();
        ASSERT_TRUE(state) << state.error();
        ASSERT_TRUE(tervak::core::save_persisted_state(*state));
    }
    // The cancel test leaves its last case without resetting DOWNLOAD_CANCELLED, and a flag still
    // set would end the next test's download.
    void TearDown() override { DownloadFlagsCleared::clear(); }

    // Installs version 1 and publishes version 2 with its patch.
    void install_then_publish(PackageDamage const& damage = {})
    {
        m_update = tervak::test::publish_delta_update(
            fixture_root(), [this](std::string const& path) { return cdn().url(path); },
            m_home.root() / "work", 8, damage);
        // Version 1 is served at the same address that later gives version 2. Replacing the
        // document is what makes the second run of the same command an update.
        fixture("/manifest.json", tervak::game::game_manifest_to_json(m_update.v1_manifest).dump());
        auto const installed = install();
        ASSERT_TRUE(installed) << installed.error();
        // Checks the starting point: if version 1 were incomplete, a later digest mismatch would
        // say nothing about the patch route.
        ASSERT_EQ(tree_digests(game_dir()), digests_of(m_update.v1));

        // The index is rendered once, and that string is both served and measured. The catalogue's
        // size and SHA-256 must describe exactly these bytes, or the patch is refused before it
        // starts.
        auto const index = tervak::test::index_document(m_update.index);
        fixture("/patch/index.json", index);
        tervak::patch_format::PatchCatalog const catalog { 1,
            { { "1", "2", cdn().url("/patch/index.json"), index.size(), tervak::core::sha256_hex(index) } } };
        fixture("/patch-catalog.json", tervak::test::catalog_document(catalog));
        // A test CDN is no built-in host, so the catalogue is named by the manifest.
        m_update.v2_manifest.patch_catalog_url = cdn().url("/patch-catalog.json");
        fixture("/manifest.json", tervak::game::game_manifest_to_json(m_update.v2_manifest).dump());
        cdn().clear_faults(); // request counts start again
        // Whatever the request log holds at this point belongs to the installation of version 1,
        // so update_requests begins after it.
        m_first_requests = cdn().requests().size();
    }

    // Runs install_or_update once the old tree that its commit set aside is
    // gone: its removal goes on a thread of its own, and a walk of the game
    // folder would meet the update area while the removal changes it.
    tervak::Result<LauncherStateAnswer> install()
    {
        auto answer = install_or_update(context());
        (void)tervak::game::UpdateAreaTurn::take();
        return answer;
    }

    // Runs the update, answering its result and its standard error lines.
    std::pair<tervak::Result<LauncherStateAnswer>, std::vector<std::string>> update()
    {
        // Each capture is closed by GetCapturedStderr below, so a call sees the lines of its own
        // run. The cancel test needs this, as it updates several times in one test.
        testing::internal::CaptureStderr();
        auto answer = install();
        return { std::move(answer), lines_of(testing::internal::GetCapturedStderr()) };
    }

    // Made afresh for each command. Some callbacks hold `this` and the tool is passed by address,
    // so a context must not outlive the fixture.
    GameCommandContext context()
    {
        GameCommandContext made { .window = m_window,
            .signed_in = [] { return true; },
            .launcher_state
            = [] { return tervak::Result<LauncherStateAnswer>(LauncherStateAnswer::object()); },
            .resolve_game_dir =
                [this](tervak::core::PersistedState const&) {
                    return tervak::Result<std::filesystem::path>(game_dir());
                },
            .forget_missing_installation
            = [](tervak::core::PersistedState&) { return tervak::Result<void>(); },
            .document_client = { .ca_file = cdn().ca_file() },
            .game_running = [] { return false; },
            // The prerequisite components are not this test's concern.
            .install_components
            = [](tervak::game::ProgressWorkflow, tervak::core::PersistedState&, std::filesystem::path const&,
                  std::string const&) { return tervak::Result<void>(); } };
        // Documents, game files and patch documents are fetched with separate client settings, and
        // each of them needs the CA file of the test CDN.
        made.file_check.client.ca_file = cdn().ca_file();
        made.file_check.download.timing = m_time.timing();
        made.patch_document_client.ca_file = cdn().ca_file();
        made.vcdiff.tool = &m_tool;
        return made;
    }

    // The paths of the update's requests below `prefix`, in order.
    std::vector<std::string> update_requests(std::string const& prefix)
    {
        // Requests are kept in order with repeats, and the prefix is cut off: "/v2/Tervak/new.bin"
        // below "/v2/" gives "Tervak/new.bin". A file asked for twice is listed twice, which is
        // why the fallback tests compare sets.
        std::vector<std::string> paths;
        auto const requests = cdn().requests();
        for (std::size_t i = m_first_requests; i < requests.size(); ++i)
            if (requests[i].path.starts_with(prefix))
                paths.push_back(requests[i].path.substr(prefix.size()));
        return paths;
    }

    std::filesystem::path game_dir() const { return m_home.root() / "games" / "tervak"; }

    DownloadFlagsCleared m_flags;
    tervak::test::TemporaryLauncherHome m_home;
    // Declared after m_home because its callback reads m_home.root(). Members are built in this
    // order and destroyed in reverse, so the home outlasts the cell.
    tervak::patches::Xdelta3ToolCell m_tool { [this] {
        auto program = tervak::patches::embedded_xdelta3_tool();
        // The folder path is copied into this callback, which therefore needs no access to the
        // fixture when it creates the folder.
        program.folder = [folder = m_home.root() / "tools"]() -> tervak::Result<std::filesystem::path> {
            std::filesystem::create_directories(folder);
            return folder;
        };
        return program;
    } };
    FakeTime m_time;
    // One emitter serves all commands of a test, so its payloads include those of the first
    // installation.
    std::shared_ptr<RecordingEmitter> m_window = std::make_shared<RecordingEmitter>();
    DeltaUpdate m_update;
    std::size_t m_first_requests = 0;
};

TEST_F(PatchRouteCommandsTest, an_update_with_a_patch_fetches_the_volumes_and_never_the_patched_files)
{
    install_then_publish();
    auto const [answer, lines] = update();
    ASSERT_TRUE(answer) << answer.error();
    // ElementsAre allows this one line and no other, so a fallback that still ended in a correct
    // version 2 would fail here.
    EXPECT_THAT(lines, ElementsAre(StartsWith("Patch selected (fast path)")));
    // The index comes first, then the volumes in the order the index lists them. The catalogue is
    // not in this list, because "/patch-catalog.json" does not begin with "/patch/".
    std::vector<std::string> fetched { "index.json" };
    for (auto const& volume : m_update.index.archive->volumes)
        fetched.push_back(volume.relative_path);
    EXPECT_EQ(update_requests("/patch/"), fetched);
    // This file is the one the patch does not supply. A changed file showing up here would mean
    // that its delta was not used.
    EXPECT_THAT(update_requests("/v2/"), ElementsAre("Tervak/new.bin"));
    EXPECT_EQ(tree_digests(game_dir()), digests_of(m_update.v2));
    EXPECT_FALSE(std::filesystem::exists(game_dir() / ".tervak-update"));
    EXPECT_EQ(tervak::core::load_persisted_state()->installed_version, "2");
    std::set<std::string> phases;
    for (auto const& event : m_window->payloads())
        phases.insert(event["phase"]);
    EXPECT_THAT(phases, AllOf(Contains("extracting"), Contains("patching")));
}

TEST_F(PatchRouteCommandsTest, a_package_that_cannot_be_downloaded_updates_by_whole_files)
{
    install_then_publish();
    auto const second = "/patch/" + m_update.index.archive->volumes[1].relative_path;
    // The 404 is repeated so that further attempts at the volume fail as well. The first volume
    // stays available, so the package breaks off in the middle and not at its start.
    cdn().set_fault(second, { .status_sequence = std::vector<int>(6, 404) });
    auto const [answer, lines] = update();
    ASSERT_TRUE(answer) << answer.error();
    // The route is selected before any volume is fetched, so other lines may stand beside the
    // fallback line.
    EXPECT_THAT(lines, Contains(StartsWith("Patch package fallback to full download: ")));
    auto const downloaded = update_requests("/v2/");
    // Without the package, each changed file has to come whole, together with the new one.
    std::set<std::string> expected(m_update.changed_paths.begin(), m_update.changed_paths.end());
    expected.insert("Tervak/new.bin");
    EXPECT_EQ(std::set(downloaded.begin(), downloaded.end()), expected);
    EXPECT_EQ(tree_digests(game_dir()), digests_of(m_update.v2));
}

TEST_F(PatchRouteCommandsTest, a_corrupted_delta_downloads_only_its_file_whole)
{
    // The number is a position in changed_paths: the damaged delta belongs to changed_paths[1],
    // the file looked up below.
    install_then_publish({ .corrupted_delta = 1 });
    auto const [answer, lines] = update();
    ASSERT_TRUE(answer) << answer.error();
    auto const broken = m_update.changed_paths[1];
    EXPECT_THAT(lines,
        ElementsAre(StartsWith("Patch selected (fast path)"),
            StartsWith("Patch file fallback for " + broken + ": ")));
    auto const downloaded = update_requests("/v2/");
    // One bad delta costs one whole download. The other changed files still come from the patch,
    // so they must be absent from these requests.
    EXPECT_EQ(
        std::set(downloaded.begin(), downloaded.end()), (std::set<std::string> { broken, "Tervak/new.bin" }));
    EXPECT_EQ(tree_digests(game_dir()), digests_of(m_update.v2));
    EXPECT_FALSE(std::filesystem::exists(game_dir() / ".tervak-update"));
}

TEST_F(PatchRouteCommandsTest, a_link_in_place_of_the_patch_work_area_is_taken_away_and_never_followed)
{
    install_then_publish();
    auto const staging = tervak::game::prepare_update_staging(game_dir(), m_update.v2_manifest);
    auto const elsewhere = m_home.root() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(staging);
    // The staging folder is real and just the work area inside it is a link. The update is
    // expected to replace the link and still go by patch.
    std::filesystem::create_directory_symlink(elsewhere, staging / ".patch-work");

    auto const [answer, lines] = update();

    ASSERT_TRUE(answer) << answer.error();
    EXPECT_THAT(lines, ElementsAre(StartsWith("Patch selected (fast path)")));
    // Unpacking through the link would have left files here, so the empty folder shows that it was
    // not followed.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    EXPECT_EQ(tree_digests(game_dir()), digests_of(m_update.v2));
}

TEST_F(PatchRouteCommandsTest, a_link_in_place_of_the_staging_folder_stops_the_patch_route_and_the_update)
{
    install_then_publish();
    auto const staging = tervak::game::prepare_update_staging(game_dir(), m_update.v2_manifest);
    auto const elsewhere = m_home.root() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    // Only the parent is created, because the last part of the path must be free to become the
    // link.
    std::filesystem::create_directories(staging.parent_path());
    std::filesystem::create_directory_symlink(elsewhere, staging);
    auto const link_text = "папка " + staging.string() + " является символической ссылкой (os error 40)";

    auto const [answer, lines] = update();

    ASSERT_FALSE(answer);
    EXPECT_THAT(answer.error(), HasSubstr(link_text));
    // The same text shows up twice: first as the reason why the patch route gave up, then as the
    // error of the whole update. The download of whole files needs the same staging folder, so
    // falling back does not help.
    EXPECT_THAT(lines,
        Contains(AllOf(StartsWith("Patch package fallback to full download: "), HasSubstr(link_text))));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    EXPECT_EQ(tree_digests(game_dir()), digests_of(m_update.v1));
}

TEST_F(PatchRouteCommandsTest, a_cancel_in_each_phase_ends_the_update_and_the_update_area_goes)
{
    // One moment to cancel at, recognised from an emitted event. For the volume download it is the
    // message that file 1 of 3 has arrived, when two are still to come.
    struct Case {
        std::string phase;
        std::function<bool(nlohmann::json const&)> cancel_at;
    };
    std::vector<Case> const cases {
        { "volume download",
            [](auto const& event) {
                return event["message"].template get<std::string>().starts_with("Загружен файл 1/3");
            } },
        { "unpacking", [](auto const& event) { return event["phase"] == "extracting"; } },
        { "patching", [](auto const& event) { return event["phase"] == "patching"; } },
    };
    install_then_publish();
    for (auto const& c : cases) {
        // The case before has set the cancel flag, which would stop this update before it reached
        // its own phase.
        DownloadFlagsCleared::clear();
        // The flag is raised inside the emit call, while the update is in the phase under test, so
        // no timing is involved. Later matching events just store the same value again.
        m_window->on_emit = [&](RecordingEmitter::Event const& event) {
            if (c.cancel_at(event.payload))
                DOWNLOAD_CANCELLED.store(true);
        };
        auto const [answer, lines] = update();
        // The callback refers to this iteration's case, so it is taken off before the case goes
        // out of scope.
        m_window->on_emit = {};
        ASSERT_FALSE(answer) << c.phase;
        EXPECT_EQ(answer.error(), DOWNLOAD_CANCELLED_TEXT) << c.phase;
        // A cancel must not be taken for a broken patch, or the update would carry on by
        // downloading whole files.
        EXPECT_THAT(lines, Not(Contains(HasSubstr("fallback")))) << c.phase;
        // The clean-up may still run when the command has answered. The wait ends as soon as the
        // flag falls, and after 500 rounds of 20 ms, 10 seconds, at the latest.
        for (int wait = 0; wait < 500 && DOWNLOAD_CLEANUP_RUNNING.load(); ++wait)
            std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(DOWNLOAD_CLEANUP_RUNNING.load()) << c.phase;
        EXPECT_FALSE(std::filesystem::exists(game_dir() / ".tervak-update")) << c.phase;
        // Version 1 being untouched also lets the next case start without a new installation.
        EXPECT_EQ(tree_digests(game_dir()), digests_of(m_update.v1)) << c.phase;
    }
}

} // namespace

namespace {

TEST_F(PatchRouteCommandsTest, a_file_check_that_fails_on_the_patch_route_leaves_the_downloaded_package)
{
    install_then_publish();
    // The refused file lies outside the patch, so the package itself has no fault and is worth
    // keeping for another try.
    cdn().set_fault("/v2/Tervak/new.bin", { .status_sequence = { 403 } });
    auto const [answer, lines] = update();
    ASSERT_FALSE(answer);
    EXPECT_THAT(answer.error(), HasSubstr("Tervak/new.bin"));
    // This call must answer the folder the failed update used and leave its content alone,
    // otherwise the volumes could not be found below.
    auto const workspace
        = tervak::game::prepare_update_staging(game_dir(), m_update.v2_manifest) / ".patch-work";
    for (auto const& volume : m_update.index.archive->volumes)
        EXPECT_TRUE(std::filesystem::is_regular_file(workspace / volume.relative_path))
            << volume.relative_path;
    // The update area is still there with the volumes in it, so it is left out of the comparison
    // with version 1.
    EXPECT_EQ(tree_digests(game_dir(), ".tervak-update"), digests_of(m_update.v1));
}

} // namespace
