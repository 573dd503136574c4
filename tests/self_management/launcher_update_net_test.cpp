// The update check and install against the local HTTPS CDN, in process: the
// launcher's "executable" lies in a temporary home.

#include "self_management/check_launcher_update.h"
#include "self_management/install_launcher_update.h"
#include "self_management/launcher_update_manifest.h"

#include "core/launcher_flags.h"
#include "core/sha256_hex.h"
#include "support/cdn_test.h"
#include "support/file_mode.h"
#include "support/fixture_files.h"
#include "support/recording_runner.h"
#include "support/temporary_launcher_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tervak::self_management {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Returns at once and keeps each requested duration in order. The retry tests can therefore
// compare exact waits without spending that time.
class RecordingSleeper final : public game::Sleeper {
public:
    void sleep_for(std::chrono::nanoseconds duration) override { waits.push_back(duration); }
    std::vector<std::chrono::nanoseconds> waits;
};

// Each test publishes a manifest and a file on the local CDN, calls the check or the install with
// `services()`, and then reads what the recording members collected. Those records last for the
// whole test, so a test that installs several times has to clear them or compare with an earlier
// count.
class LauncherUpdateNet : public test::CdnTest {
protected:
    // The base set-up comes first because the manifest address is taken from `cdn()`. The flag is
    // shared by the whole process, so a value left by another test would make an install here
    // refuse to start.
    void SetUp() override
    {
        CdnTest::SetUp();
        test::write_fixture_file(m_home.exe_dir(), "Tervak.exe", "running launcher");
        m_home.environment().set("TERVAK_LAUNCHER_MANIFEST_URL", cdn().url(manifest_path));
        core::LAUNCHER_UPDATE_IN_PROGRESS = false;
    }
    // A successful install leaves the flag set, and the flag outlives the fixture object.
    void TearDown() override { core::LAUNCHER_UPDATE_IN_PROGRESS = false; }

    static constexpr char const* manifest_path = "/launcher/launcher-manifest.json";

    // Publishes `bytes` at `file_path` and a manifest offering them as `version`.
    void publish(std::string const& version, std::string const& file_path, std::string const& bytes,
        std::string const& digest_override = "")
    {
        // The query belongs to the address but not to the stored file: "/files/setup.MSI?x=1" is
        // stored as "/files/setup.MSI", while the manifest below keeps the full form. Without a
        // '?', `find` gives `npos` and `substr` keeps the whole path.
        fixture(file_path.substr(0, file_path.find('?')), bytes);
        // An empty override means the true digest of `bytes`. Another value makes a manifest that
        // is well formed but does not match its file.
        auto const digest = digest_override.empty() ? core::sha256_hex(bytes) : digest_override;
        // The digest is written with a blank on each side, so every install that succeeds from
        // here also shows that the ends are trimmed before comparing. "size" is a key the reader
        // skips: its 12 does not match the served bytes, and installs still succeed.
        fixture(manifest_path,
            R"({"launcherVersion":")" + version + R"(","downloadUrl":")" + cdn().url(file_path)
                + R"(","installerSha256":" )" + digest + R"( ","notes":null,"size":12})");
    }

    // Builds a new set of services on each call, but the pointers and the lambda lead back to this
    // fixture, so it must outlive what is returned. Tests may change one service in their own
    // copy.
    LauncherUpdateServices services()
    {
        LauncherUpdateServices services;
        services.download.client.ca_file = cdn().ca_file();
        services.download.sleeper = &m_sleeper;
        services.processes = &m_runner;
        // The span refers to the bytes of `m_updater` without copying them, so that string must
        // not change while the services are in use. The digest is taken from the same bytes and
        // therefore matches.
        services.updater
            = { std::as_bytes(std::span(m_updater.data(), m_updater.size())), core::sha256_hex(m_updater) };
        // Records the exit code instead of ending the process, which here is the test program
        // itself.
        services.request_exit = [this](int code) { m_exit_codes.push_back(code); };
        return services;
    }

    fs::path downloads() const { return m_home.data_dir() / "downloads"; }
    std::vector<std::string> download_folder_names() const
    {
        std::vector<std::string> names;
        // Iterating over a missing folder would throw. A folder that was never made gives the same
        // empty list as an empty one, so a test that cares about the difference asks `fs::exists`
        // itself.
        if (fs::exists(downloads()))
            for (auto const& entry : fs::directory_iterator(downloads()))
                names.push_back(entry.path().filename().string());
        return names;
    }

    test::TemporaryLauncherHome m_home;
    RecordingSleeper m_sleeper;
    test::RecordingRunner m_runner;
    std::string m_updater = test::patterned_bytes(5000, 3);
    std::vector<int> m_exit_codes;
    std::string m_new_launcher = test::patterned_bytes(300'000, 9);
};

// Goes from a good manifest to answers that break at different stages, then to an address without
// TLS. The messages tell apart a refused status, an unreadable body, a bad digest and a request
// that failed.
TEST_F(LauncherUpdateNet, check_answers_the_manifest_and_refuses_broken_or_unreachable_ones)
{
    publish("2.8.60", "/files/Tervak.exe", m_new_launcher);
    auto const offered = check_launcher_update(services().download.client);
    ASSERT_TRUE(offered) << offered.error();
    EXPECT_TRUE(offered->update_available);
    EXPECT_EQ(offered->latest_version, "2.8.60");
    EXPECT_EQ(offered->download_url, cdn().url("/files/Tervak.exe"));
    // A JSON null becomes an absent value, not the text "null" or an empty string.
    EXPECT_EQ(offered->notes, std::nullopt);

    struct Case {
        test::CdnJsonAnswer answer;
        char const* prefix;
    };
    // Each case stops one stage later or elsewhere: a 404 whose body is valid JSON, a 200 that is
    // no JSON, valid JSON whose digest has 3 characters instead of 64, and a redirect from HTTPS
    // to plain HTTP, which counts as a failed request and not as a refused status. Just the start
    // is compared, since details may follow it.
    Case const cases[] = {
        { { 404, "{}" }, "Manifest лаунчера недоступен: " },
        { { 200, "<html>maintenance</html>" }, "Некорректный manifest лаунчера: " },
        { { 200, R"({"launcherVersion":"3","downloadUrl":"u","installerSha256":"abc"})" },
            "Invalid launcher update manifest: installerSha256 must contain exactly 64 hexadecimal "
            "characters" },
        { { 302, "", { { "Location", cdn().http_url(manifest_path) } } },
            "Не удалось получить manifest лаунчера: " },
    };
    for (auto const& entry : cases) {
        cdn().set_fault(manifest_path, { .json_sequence = { entry.answer } });
        auto const refused = check_launcher_update(services().download.client);
        ASSERT_FALSE(refused) << entry.prefix;
        EXPECT_TRUE(refused.error().starts_with(entry.prefix)) << refused.error();
    }
    // The last scripted answer was the redirect. With it gone, the refusal below can come from the
    // plain HTTP address alone.
    cdn().clear_faults();
    m_home.environment().set("TERVAK_LAUNCHER_MANIFEST_URL", cdn().http_url(manifest_path));
    auto const plain = check_launcher_update(services().download.client);
    ASSERT_FALSE(plain);
    EXPECT_TRUE(plain.error().starts_with("Не удалось получить manifest лаунчера: ")) << plain.error();
}

// Uses one log file through three checks: a manifest that was read adds a line, a refused one adds
// none, and checks switched off send no request at all.
TEST_F(LauncherUpdateNet, debug_qa_mode_logs_each_read_manifest_and_may_switch_checks_off)
{
    publish("2.8.59", "/files/Tervak.exe", m_new_launcher);
    test::write_fixture_file(m_home.data_dir(), "state.json", R"({"debqa":true,"debqaCheckUpdates":true})");
    // The query carries a token so that the log can be searched for it afterwards.
    m_home.environment().set("TERVAK_LAUNCHER_MANIFEST_URL", cdn().url(manifest_path) + "?token=secret");
    auto const current = check_launcher_update(services().download.client);
    ASSERT_TRUE(current) << current.error();
    EXPECT_FALSE(current->update_available);
    EXPECT_EQ(current->message, "Установлена актуальная версия лаунчера");
    // Kept as a whole, so that the later refusal can be compared with it byte for byte.
    auto const log = test::read_whole_file(m_home.data_dir() / "debqa-network.log");
    // The blank straight after the path shows that the logged address ends there, with the query
    // cut off.
    EXPECT_NE(log.find(" GET " + cdn().url(manifest_path) + " "), std::string::npos) << log;
    EXPECT_NE(log.find("status=200 launcher manifest\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;

    // A refusal stays one when its body breaks off, and leaves no line.
    cdn().set_fault(manifest_path,
        { .json_sequence = { { 503, R"({"message":"maintenance until noon"})" } }, .cut_after_bytes = 4 });
    // The status 503 decides the message although just 4 bytes of the body arrive. Were the broken
    // body judged first, the prefix would be that of a failed request.
    auto const refused = check_launcher_update(services().download.client);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Manifest лаунчера недоступен: ")) << refused.error();
    EXPECT_EQ(test::read_whole_file(m_home.data_dir() / "debqa-network.log"), log);
    cdn().clear_faults();

    test::write_fixture_file(m_home.data_dir(), "state.json", R"({"debqa":true,"debqaCheckUpdates":false})");
    // Earlier checks have already asked for this path, so the count is taken now and must be the
    // same afterwards.
    auto const requests = cdn().requests_for(manifest_path).size();
    auto const off = check_launcher_update(services().download.client);
    ASSERT_TRUE(off) << off.error();
    EXPECT_EQ(off->message, "Проверка обновлений отключена (debqa)");
    EXPECT_EQ(cdn().requests_for(manifest_path).size(), requests);
}

// Follows one install from five refusals to the started updater, checking on the way the waits,
// the file on disk, the command line and the exit request.
TEST_F(LauncherUpdateNet, install_retries_unavailable_answers_with_growing_waits_and_starts_the_updater)
{
    publish("2.9.0", "/files/Tervak.exe", m_new_launcher);
    // Five answers are scripted, so the sixth request gets the published bytes. That is the last
    // attempt the install makes, as the next test shows.
    cdn().set_fault("/files/Tervak.exe", { .status_sequence = { 503, 503, 503, 503, 503 } });
    auto const status = install_launcher_update(services());
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->message, "Обновление лаунчера запущено");
    EXPECT_TRUE(status->update_available);
    // The wait grows by one second with each failure: 1 + 2 + 3 + 4 + 5 makes 15 seconds, all
    // recorded and none slept.
    EXPECT_EQ(m_sleeper.waits, (std::vector<std::chrono::nanoseconds> { 1s, 2s, 3s, 4s, 5s }));
    EXPECT_EQ(m_exit_codes, std::vector<int> { 0 });
    // The flag stays set after success, because the launcher is about to exit and a second install
    // must not start in between.
    EXPECT_TRUE(core::LAUNCHER_UPDATE_IN_PROGRESS);

    auto const destination = downloads() / "tervak-launcher-setup-2.9.0.exe";
    // A single name in the folder also means that no temporary download was left beside the
    // finished file.
    EXPECT_EQ(download_folder_names(), std::vector<std::string> { destination.filename().string() });
    EXPECT_EQ(test::read_whole_file(destination), m_new_launcher);
    EXPECT_EQ(test::mode_of(destination), 0755u);

    ASSERT_EQ(m_runner.runs.size(), 1u);
    auto const& updater = m_runner.runs.front();
    EXPECT_EQ(updater.program, m_home.data_dir() / "TervakUpdater.exe");
    EXPECT_EQ(test::read_whole_file(updater.program), m_updater);
    auto const exe = m_home.executable().string();
    // The exact order and spelling matter, since the updater is another program that parses these
    // pairs. The marker name holds the process id of the launcher, which is this test process
    // because the install runs inside it.
    EXPECT_EQ(updater.arguments,
        (std::vector<std::string> { "--source", destination.string(), "--target", exe, "--backup",
            exe + ".previous", "--workdir", m_home.exe_dir().string(), "--confirmation",
            (m_home.data_dir() / ("update-confirmed-" + std::to_string(::getpid()) + ".marker")).string() }));
    // A session of its own keeps the updater apart from that of the launcher, which is about to
    // exit.
    EXPECT_EQ(updater.session, platform::SessionHandling::own_session);
}

TEST_F(LauncherUpdateNet, install_gives_up_on_refusals_bad_digests_and_a_sixth_failure)
{
    struct Case {
        char const* name;
        test::CdnFault fault;
        std::string digest;
        std::size_t requests;
        std::size_t waits;
        std::string failure;
    };
    // Six 503 answers give 6 requests but 5 waits, as nothing is waited for after the last
    // failure. A 403 and a wrong digest end the install after 1 request: asking again is kept for
    // answers that may change.
    Case const cases[] = {
        { "six unavailable answers", { .status_sequence = std::vector<int>(6, 503) }, "", 6, 5,
            "Unable to download launcher update: HTTP 503 Service Unavailable" },
        { "forbidden", { .status_sequence = { 403 } }, "", 1, 0,
            "Unable to download launcher update: HTTP 403 Forbidden" },
        { "another file's digest", {}, std::string(64, 'b'), 1, 0,
            "Unable to download launcher update: Checksum архива не совпадает: ожидалось "
                + std::string(64, 'b') + ", получено " + core::sha256_hex(m_new_launcher) },
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The sleeper is shared by all cases, so without this the 5 waits of the first case would
        // be counted in the others.
        m_sleeper.waits.clear();
        publish("2.9.0", "/files/Tervak.exe", m_new_launcher, entry.digest);
        // Replaces the fault of the case before. For the digest case an empty fault brings back
        // the normal answer in place of the 403.
        cdn().set_fault("/files/Tervak.exe", entry.fault);
        // The server counts over the whole test, so each case compares the growth and not the
        // total.
        auto const earlier_requests = cdn().requests_for("/files/Tervak.exe").size();
        auto const status = install_launcher_update(services());
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), entry.failure);
        EXPECT_EQ(cdn().requests_for("/files/Tervak.exe").size() - earlier_requests, entry.requests);
        EXPECT_EQ(m_sleeper.waits.size(), entry.waits);
        EXPECT_TRUE(download_folder_names().empty()) << "no temporary file and no destination stay";
        // A failed install gives the flag back, otherwise the next case would be refused before
        // its first request.
        EXPECT_FALSE(core::LAUNCHER_UPDATE_IN_PROGRESS);
    }
    EXPECT_TRUE(m_runner.runs.empty());
    EXPECT_TRUE(m_exit_codes.empty());
}

TEST_F(LauncherUpdateNet, a_data_folder_that_the_download_makes_is_the_owners_only)
{
    // Under this mask a folder made with default rights would get 0777 without 022, that is 0755.
    // Finding 0700 below therefore shows that the rights were asked for and did not come from the
    // mask.
    test::ScopedUmask const permissive(022);
    // The folder must be missing at the start, or the test would measure the rights of a folder
    // made elsewhere.
    ASSERT_FALSE(fs::exists(m_home.data_dir()));
    // The download stops at the digest, after its folder is made.
    publish("2.9.0", "/files/Tervak.exe", m_new_launcher, std::string(64, 'b'));
    ASSERT_FALSE(install_launcher_update(services()));
    EXPECT_EQ(test::mode_of(m_home.data_dir()), 0700u);
    EXPECT_EQ(test::mode_of(downloads()), 0700u);
}

TEST_F(LauncherUpdateNet, a_manifest_body_past_its_bound_is_refused_as_it_arrives)
{
    // Release notes that fill the bound exactly are read.
    std::string const head = R"({"launcherVersion":"2.8.60","downloadUrl":"https://cdn.example/Tervak.exe",)"
                             R"("installerSha256":")"
        + std::string(64, 'a') + R"(","notes":")";
    std::string const tail = R"("})";
    // The notes take up what the surrounding text leaves, so head, notes and tail together have
    // exactly `launcher_update_manifest_body_limit` bytes.
    auto const notes = std::string(launcher_update_manifest_body_limit - head.size() - tail.size(), 'n');
    fixture(manifest_path, head + notes + tail);
    auto const read = check_launcher_update(services().download.client);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->notes, notes);

    // One byte more is refused, whether the length is declared before a body
    // that never comes or the body has no length and would go on for ever:
    // neither is waited for.
    fixture(manifest_path, head + notes + tail + " ");
    struct Case {
        char const* what;
        test::CdnFault fault;
    };
    // The same message must come from three ways of being too long: all bytes present, a length
    // declared with 0 bytes sent, and chunks that pass the limit by one byte and then stall. A
    // reader that waited for the end would hang in the last two for up to 120 seconds.
    Case const cases[] = {
        { "the whole body", {} },
        { "a declared length",
            { .stall_after_bytes = 0, .stall_seconds = 120, .stall_until_new_faults = true } },
        { "an endless body",
            { .stall_after_bytes = launcher_update_manifest_body_limit + 1,
                .stall_seconds = 120,
                .stall_until_new_faults = true,
                .chunked = true } },
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.what);
        cdn().set_fault(manifest_path, entry.fault);
        auto const refused = check_launcher_update(services().download.client);
        // A success is turned into text as well, so an accepted manifest shows up as a readable
        // mismatch instead of reading an error that is not there.
        EXPECT_EQ(refused ? std::string("a manifest read") : refused.error(),
            "Некорректный manifest лаунчера: response body is larger than 1048576 bytes");
    }
    cdn().clear_faults();
}

TEST_F(LauncherUpdateNet, the_address_extension_routes_to_msiexec_or_is_refused)
{
    // Wine's msiexec is what runs an MSI package here: a fake runner records
    // what it was asked to start.
    test::TemporaryFolder bin { "tervak-fake-wine" };
    auto const record = bin.path() / "wine.args";
    // The script writes to a ".tmp" file and then renames it. The test waits for the final name to
    // exist, so it cannot read a half-written record.
    test::write_fixture_file(bin.path(), "wine",
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + record.string() + ".tmp\" && mv \"" + record.string()
            + ".tmp\" \"" + record.string() + "\"\n");
    fs::permissions(bin.path() / "wine", static_cast<fs::perms>(0755));
    test::ScopedWindowsProgramRunner const wine(platform::WindowsProgramRunner { bin.path() / "wine" });
    auto with_system_runner = services();
    // The recording runner would start nothing. Here the fake wine has to run as a real process.
    with_system_runner.processes = &platform::system_process_runner();

    publish("2.9.0", "/files/setup.MSI?x=1", m_new_launcher);
    auto const started = install_launcher_update(with_system_runner);
    ASSERT_TRUE(started) << started.error();
    auto const package = downloads() / "tervak-launcher-setup-2.9.0.MSI";
    // The install returns once the process is started, without waiting for it to finish, so the
    // record may appear later.
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(record); }));
    // The script prints one argument per line. The package keeps the upper case "MSI" of the
    // address, without its query.
    EXPECT_EQ(test::read_whole_file(record), "msiexec\n/i\n" + package.string() + "\n/qn\n/norestart\n");

    // The first install succeeded and left the flag set, so the second would be refused as already
    // running.
    core::LAUNCHER_UPDATE_IN_PROGRESS = false;
    publish("2.9.1", "/files/pack.zip", m_new_launcher);
    auto const refused = install_launcher_update(with_system_runner);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Неподдерживаемый формат обновления лаунчера: .zip");
    // The format is judged after the download, when the file is about to be started, so the
    // refused package stays in the folder.
    EXPECT_TRUE(fs::exists(downloads() / "tervak-launcher-setup-2.9.1.zip"));
    EXPECT_FALSE(core::LAUNCHER_UPDATE_IN_PROGRESS);
    // The one code belongs to the MSI install. The refused archive did not ask for an exit.
    EXPECT_EQ(m_exit_codes, std::vector<int> { 0 });
}

// Covers the two early returns of the install. An up-to-date launcher is a success with nothing to
// do, while a second install is an error.
TEST_F(LauncherUpdateNet, nothing_is_downloaded_without_a_newer_version_or_while_another_install_runs)
{
    publish("2.8.59", "/files/Tervak.exe", m_new_launcher);
    auto const current = install_launcher_update(services());
    ASSERT_TRUE(current) << current.error();
    EXPECT_FALSE(current->update_available);
    EXPECT_EQ(current->message, "Установлена актуальная версия лаунчера");
    EXPECT_FALSE(fs::exists(downloads()));
    EXPECT_FALSE(core::LAUNCHER_UPDATE_IN_PROGRESS);

    publish("2.9.0", "/files/Tervak.exe", m_new_launcher);
    // The manifest now offers a newer version, so the flag is the one reason left to refuse.
    core::LAUNCHER_UPDATE_IN_PROGRESS = true;
    auto const second = install_launcher_update(services());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Обновление лаунчера уже выполняется");
    EXPECT_TRUE(core::LAUNCHER_UPDATE_IN_PROGRESS) << "the running install keeps its flag";
    // The count covers both installs, as it is not reset between them.
    EXPECT_TRUE(cdn().requests_for("/files/Tervak.exe").empty());
}

} // namespace
} // namespace tervak::self_management
