// The whole self-update: a headless launcher (the command host, copied to
// "Tervak.exe") downloads its successor, hands over to the embedded updater
// and exits; the successor confirms its first start and stays in place.

#include "core/sha256_hex.h"
#include "support/cdn_test.h"
#include "support/fixture_files.h"
#include "support/temporary_launcher_home.h"
#include "support/test_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tervak::self_management {
namespace {

namespace fs = std::filesystem;

class SelfUpdate : public test::CdnTest {
protected:
    fs::path app() const { return m_home.exe_dir(); }
    fs::path launcher() const { return m_home.executable(); }

    test::TemporaryLauncherHome m_home;
};

TEST_F(SelfUpdate, a_headless_launcher_replaces_itself_and_its_successor_confirms)
{
    auto const host = test::read_whole_file(TERVAK_COMMAND_HOST);
    test::write_fixture_file(app(), "Tervak.exe", host);
    fs::permissions(launcher(), static_cast<fs::perms>(0755));
    auto const successor = host + "NEW";
    fixture("/files/Tervak.exe", successor);
    fixture("/launcher/launcher-manifest.json",
        R"({"launcherVersion":"9.9.9","downloadUrl":")" + cdn().url("/files/Tervak.exe")
            + R"(","installerSha256":")" + core::sha256_hex(successor) + R"("})");
    m_home.environment().set("TERVAK_LAUNCHER_MANIFEST_URL", cdn().url("/launcher/launcher-manifest.json"));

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
    auto const printed = test::read_whole_file(output);
    ASSERT_EQ(exit_code, 0) << printed;
    EXPECT_NE(printed.find("Обновление лаунчера запущено"), std::string::npos) << printed;

    auto const backup = app() / "Tervak.exe.previous";
    bool const replaced = test::wait_until(
        [&] { return !fs::exists(backup) && test::read_whole_file(launcher()) == successor; });
    ASSERT_TRUE(replaced) << test::read_whole_file(output);
    EXPECT_EQ(test::read_whole_file(app() / "launcher" / "TervakUpdater.exe"),
        test::read_whole_file(TERVAK_UPDATER_PROGRAM));
    EXPECT_FALSE(fs::exists(app() / "Tervak.exe.failed-update"));
    for (auto const& entry : fs::recursive_directory_iterator(app() / "launcher"))
        EXPECT_NE(entry.path().extension(), ".marker") << entry.path();
    EXPECT_TRUE(fs::is_empty(app() / "launcher" / "downloads")) << "the download became the launcher";
}

} // namespace
} // namespace tervak::self_management
