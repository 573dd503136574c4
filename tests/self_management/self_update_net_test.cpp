// The whole self-update: a headless launcher (the command host, copied to
// "Tervak.exe") downloads its successor, hands over to the embedded updater
// and exits; the successor confirms its first start and stays in place, and
// no older launcher takes its place afterwards.

#include "core/sha256_hex.h"
#include "platform/file_operations.h"
#include "platform/registry.h"
#include "support/cdn_test.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"
#include "support/test_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>

namespace tervak::self_management {
namespace {

namespace fs = std::filesystem;

// Each test runs the launcher as a real process against a local CDN fixture and a temporary home,
// then judges the outcome by the files and the registry entry left behind. The executable, its
// entry and the published manifest have to be in place before the launcher runs, because one run
// both looks for the successor and starts the replacement. The replacement goes on after that
// process has ended, so its results are polled for rather than read once. The registry entry and
// the installed file are checked separately, since they may name different versions.
class SelfUpdate : public test::CdnTest {
protected:
    fs::path app() const { return m_home.exe_dir(); }
    fs::path launcher() const { return m_home.executable(); }

    // The installed-programs entry of the launcher in app(), as setup of `version` wrote it.
    void register_installation(std::string const& version)
    {
        // ASSERT_TRUE returns from the enclosing function on failure, so this helper has to return
        // void.
        ASSERT_TRUE(m_registry.write_value(uninstall_key, "InstallLocation", app().string()));
        ASSERT_TRUE(m_registry.write_value(uninstall_key, "DisplayVersion", version));
    }

    std::string registered_version()
    {
        // The outer layer tells whether the read worked and the inner one whether the value
        // exists. Both failures, and a value that is not text, become an empty string, so a
        // polling caller can simply compare.
        auto const value = m_registry.read_value(uninstall_key, "DisplayVersion");
        if (!value || !*value)
            return "";
        auto const* text = std::get_if<std::string>(&**value);
        return text ? *text : "";
    }

    // Offers `successor` as launcher `version`.
    void publish(std::string const& version, std::string const& successor)
    {
        // The served file and the digest in the manifest come from the same string, so the
        // download matches its checksum. The manifest is joined as plain text without escaping:
        // `version` must hold no quote or backslash.
        fixture("/files/Tervak.exe", successor);
        fixture("/launcher/launcher-manifest.json",
            R"({"launcherVersion":")" + version + R"(","downloadUrl":")" + cdn().url("/files/Tervak.exe")
                + R"(","installerSha256":")" + core::sha256_hex(successor) + R"("})");
        m_home.environment().set(
            "TERVAK_LAUNCHER_MANIFEST_URL", cdn().url("/launcher/launcher-manifest.json"));
    }

    static constexpr char const* uninstall_key
        = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TervakLauncher";

    test::TemporaryLauncherHome m_home;
    platform::Registry& m_registry = platform::current_user_registry();
};

TEST_F(SelfUpdate, a_headless_launcher_replaces_itself_and_its_successor_confirms_and_records_its_version)
{
    auto const host = test::read_whole_file(TERVAK_COMMAND_HOST);
    test::write_fixture_file(app(), "Tervak.exe", host);
    // Only the bytes were written, not the mode of the host program, so the execute permission has
    // to be set before the launcher can be run.
    fs::permissions(launcher(), static_cast<fs::perms>(0755));
    // Installed by an older launcher, whose setup wrote its own version.
    register_installation("2.8.1");
    // Bytes after the end of an executable do not stop it from running, but they let the file
    // comparison tell the successor from the original. It is still the same build, so it calls
    // itself 2.8.59 although the manifest offers 9.9.9.
    auto const successor = host + "NEW";
    publish("9.9.9", successor);

    auto const check_output = m_home.root() / "check.out";
    ASSERT_EQ(test::run_program({ launcher().string(), "--exe-dir", app().string(), "--ca-file",
                                    cdn().ca_file().string(), "check_launcher_update" },
                  check_output),
        0);
    EXPECT_EQ(test::read_whole_file(check_output),
        R"({"answer":{"currentVersion":"2.8.59","latestVersion":"9.9.9","updateAvailable":true,"downloadUrl":")"
            + cdn().url("/files/Tervak.exe")
            + R"(","notes":null,"message":"Доступна новая версия лаунчера 9.9.9"}})" + "\n");

    auto const output = m_home.root() / "host.out";
    int const exit_code = test::run_program({ launcher().string(), "--exe-dir", app().string(), "--ca-file",
                                                cdn().ca_file().string(), "install_launcher_update" },
        output);
    // Read before the exit code is checked, so that a failure message can show what the launcher
    // printed.
    auto const printed = test::read_whole_file(output);
    ASSERT_EQ(exit_code, 0) << printed;
    EXPECT_NE(printed.find("Обновление лаунчера запущено"), std::string::npos) << printed;

    auto const backup = app() / "Tervak.exe.previous";
    // Neither condition is enough alone: the backup is also absent before the replacement begins,
    // and the new bytes can be in place while the backup still exists.
    bool const replaced = test::wait_until(
        [&] { return !fs::exists(backup) && test::read_whole_file(launcher()) == successor; });
    ASSERT_TRUE(replaced) << test::read_whole_file(output);
    EXPECT_EQ(test::read_whole_file(app() / "launcher" / "TervakUpdater.exe"),
        test::read_whole_file(TERVAK_UPDATER_PROGRAM));
    EXPECT_FALSE(fs::exists(app() / "Tervak.exe.failed-update"));
    for (auto const& entry : fs::recursive_directory_iterator(app() / "launcher"))
        EXPECT_NE(entry.path().extension(), ".marker") << entry.path();
    // is_empty throws for a missing path, so the downloads folder itself has to remain, with
    // nothing in it.
    EXPECT_TRUE(fs::is_empty(app() / "launcher" / "downloads")) << "the download became the launcher";
    // The entry is waited for on its own because it may be written after the backup has gone. It
    // moves from 2.8.1 to 2.8.59, the version built into the running successor, and not to the
    // manifest's 9.9.9.
    EXPECT_TRUE(test::wait_until([&] { return registered_version() == "2.8.59"; }))
        << "the entry still says " << registered_version();
}

TEST_F(SelfUpdate, an_update_past_the_entry_is_never_undone_by_an_older_downloaded_launcher)
{
    test::write_fixture_file(app(), "Tervak.exe", test::read_whole_file(TERVAK_COMMAND_HOST));
    fs::permissions(launcher(), static_cast<fs::perms>(0755));
    register_installation("2.8.1");
    // The newer launcher confirms its start but, unlike this build, leaves
    // the entry as it was (as an older launcher or an MSI package does).
    auto const newer = test::read_whole_file(TERVAK_FAKE_NEWER_LAUNCHER);
    publish("2.9.0", newer);
    auto const output = m_home.root() / "host.out";
    ASSERT_EQ(test::run_program({ launcher().string(), "--exe-dir", app().string(), "--ca-file",
                                    cdn().ca_file().string(), "install_launcher_update" },
                  output),
        0)
        << test::read_whole_file(output);
    ASSERT_TRUE(test::wait_until([&] {
        return !fs::exists(app() / "Tervak.exe.previous") && test::read_whole_file(launcher()) == newer;
    })) << test::read_whole_file(output);
    // The rest of the test depends on this stale entry: 2.8.59 is newer than the registered 2.8.1
    // but older than the installed 2.9.0, so a comparison with the entry alone would replace the
    // wrong file.
    ASSERT_EQ(registered_version(), "2.8.1");

    // The player then starts a launcher downloaded before: newer than the
    // entry says, older than the installed file.
    auto const downloaded = m_home.root() / "dl" / "Tervak-setup";
    fs::create_directories(downloaded.parent_path());
    ASSERT_TRUE(platform::link_or_copy(platform::system_file_system(), TERVAK_COMMAND_HOST, downloaded));
    auto const started = m_home.root() / "downloaded.out";
    // The host acts as the launcher named by --exe. The command itself is harmless; what matters
    // is the check for an installed copy made at the start, and a plain answer shows that no
    // hand-over took place.
    EXPECT_EQ(test::run_program(
                  { TERVAK_COMMAND_HOST, "--exe", downloaded.string(), "is_uninstall_requested" }, started),
        0);
    EXPECT_EQ(test::read_whole_file(started), "{\"answer\":false}\n");
    // Compared inside EXPECT_TRUE so that a failure does not print two whole executables.
    EXPECT_TRUE(test::read_whole_file(launcher()) == newer) << "the installed launcher was replaced";
    EXPECT_EQ(registered_version(), "2.8.1");
}

} // namespace
} // namespace tervak::self_management
