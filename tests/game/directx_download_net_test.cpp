/*
 * Runs the DirectX part of the component stage against a local test CDN that serves a fake program
 * as the installer. Some tests go through the whole stage, to see the file downloaded, checked,
 * run and then kept or deleted. The others call ensure_directx_installer directly, so no signature
 * check or run takes part and the download's own errors show. Counting the CDN's requests tells a
 * kept file from one fetched again.
 */
#include "game/components_stage.h"

#include "core/persisted_state_store.h"
#include "game/launch_fakes.h"
#include "game/progress_fakes.h"
#include "support/cdn_test.h"
#include "support/fixture_files.h"
#include "support/temporary_folder.h"
#include "support/temporary_launcher_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tervak::game {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A source carries only the base URL, so the stage has to append exactly this path; the fixture,
// the faults and the request count all use it.
constexpr std::string_view installer_url_path = "/launcher/redist/dxwebsetup.exe";

class AcceptingVerifier final : public platform::SignatureVerifier {
public:
    Result<void> verify_microsoft_signature(std::filesystem::path const&) const override { return {}; }
};

class DirectxDownloadTest : public test::CdnTest {
protected:
    void SetUp() override
    {
        CdnTest::SetUp();
        // The fake program is what the CDN serves as the web installer.
        fixture(installer_url_path, test::read_whole_file(TERVAK_FAKE_PROGRAM));
        // This folder does not exist, so DirectX counts as missing on each run and the stage needs
        // its installer.
        m_home.environment().set("SystemRoot", (m_game.path() / "no-windows").string());
    }

    // The client is given the test CDN's own certificate authority; without it the connection is
    // refused, as a test below relies on.
    DirectxInstallerSource source()
    {
        return { cdn().base_url(), net::HttpClientOptions { .ca_file = cdn().ca_file() } };
    }

    Result<void> run_stage(platform::SignatureVerifier const& signatures)
    {
        ComponentsStageServices const services { .emitter = m_emitter,
            .directx_source = source(),
            .signatures = signatures,
            .waits = { .poll_interval = 10ms } };
        // Each run starts from a fresh state, so the second run in a test is not handed the
        // version that the first one handled.
        auto state = core::default_persisted_state();
        return install_prerequisite_components(services, ProgressWorkflow::update, state, m_game.path(), "7");
    }

    std::filesystem::path installer() const { return m_home.data_dir() / "downloads" / "dxwebsetup.exe"; }
    std::size_t installer_requests() { return cdn().requests_for(installer_url_path).size(); }

    test::TemporaryLauncherHome m_home;
    test::TemporaryFolder m_game;
    test::FakeProgram const m_visual_cpp { m_game.path() / visual_cpp_installer_path };
    test::RecordingEmitter m_emitter;
    AcceptingVerifier m_verifier;
    test::ComponentFlagsCleared m_flags;
};

TEST_F(DirectxDownloadTest, a_missing_installer_is_downloaded_once_then_run_and_kept)
{
    ASSERT_TRUE(run_stage(m_verifier));
    EXPECT_EQ(installer_requests(), 1u);
    EXPECT_EQ(test::read_whole_file(installer()), test::read_whole_file(TERVAK_FAKE_PROGRAM));
    EXPECT_FALSE(std::filesystem::exists(installer().string() + ".partial"));
    // The downloaded copy records its own run beside itself.
    EXPECT_TRUE(std::filesystem::exists(installer().string() + ".record"));
    EXPECT_EQ(m_emitter.payloads().back()["message"], "Установка дополнительных компонентов завершена");

    ASSERT_TRUE(run_stage(m_verifier));
    EXPECT_EQ(installer_requests(), 1u) << "kept for later runs";
}

TEST_F(DirectxDownloadTest, an_installer_that_fails_its_check_is_fetched_afresh_by_the_next_run)
{
    auto const refused = run_stage(platform::system_signature_verifier());
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(),
        StartsWith("Установщик DirectX End-User Runtime не прошёл проверку подписи Microsoft"));
    EXPECT_FALSE(std::filesystem::exists(installer()));
    // The failed check deleted the file, so this run finds none and asks the CDN again: two runs,
    // two requests.
    EXPECT_FALSE(run_stage(platform::system_signature_verifier()));
    EXPECT_EQ(installer_requests(), 2u);
}

TEST_F(DirectxDownloadTest, a_refused_or_broken_download_answers_its_text_and_leaves_no_file)
{
    cdn().set_fault(std::string(installer_url_path), { .status_sequence = { 404 } });
    EXPECT_EQ(ensure_directx_installer(installer(), source()),
        failure("Файл обновления недоступен: HTTP status client error (404 Not Found) for url ("
            + cdn().url(installer_url_path) + ")"));
    EXPECT_FALSE(std::filesystem::exists(installer()));

    // The answer now begins well and breaks off after 1000 bytes, so the failure comes while the
    // body is read and has another text than a refused status.
    cdn().set_fault(std::string(installer_url_path), { .cut_after_bytes = 1000 });
    auto const cut = ensure_directx_installer(installer(), source());
    ASSERT_FALSE(cut);
    EXPECT_THAT(cut.error(), StartsWith("Не удалось прочитать файл обновления: "));
    EXPECT_FALSE(std::filesystem::exists(installer()));

    // Nothing listens on this port, so the failure comes before there is a status to judge.
    auto const unreachable = ensure_directx_installer(installer(), { "https://127.0.0.1:1" });
    ASSERT_FALSE(unreachable);
    EXPECT_THAT(unreachable.error(), StartsWith("Не удалось скачать файл: error sending request for url"));

    auto const untrusted = ensure_directx_installer(installer(), { cdn().base_url() });
    ASSERT_FALSE(untrusted);
    EXPECT_THAT(untrusted.error(), StartsWith("Не удалось скачать файл: "))
        << "the system's roots do not know the CDN";
    EXPECT_FALSE(std::filesystem::exists(installer()));
}

TEST_F(DirectxDownloadTest, a_body_over_the_size_limit_is_refused_whether_declared_or_streamed)
{
    auto bounded = source();
    // The served program is larger than this, so the first call can be refused by its declared
    // length.
    bounded.size_limit = 1000;
    std::string const refused
        = "Не удалось прочитать файл обновления: response body is larger than 1000 bytes";
    EXPECT_EQ(ensure_directx_installer(installer(), bounded), failure(refused));
    // A chunked body declares no length, so the limit can only be met by counting the bytes as
    // they arrive. The text must be the same, and the bytes already received must not stay behind
    // as a partial file.
    cdn().set_fault(std::string(installer_url_path), { .chunked = true });
    EXPECT_EQ(ensure_directx_installer(installer(), bounded), failure(refused));
    EXPECT_FALSE(std::filesystem::exists(installer()));
    EXPECT_FALSE(std::filesystem::exists(installer().string() + ".partial"));
}

TEST_F(DirectxDownloadTest, a_download_folder_that_cannot_be_made_is_reported)
{
    // A plain file holds the folder's name, so the folder cannot be made. The zero requests show
    // that this is tried before anything is fetched.
    test::write_fixture_file(m_home.data_dir(), "downloads", "a file in the way");
    auto const blocked = ensure_directx_installer(installer(), source());
    ASSERT_FALSE(blocked);
    EXPECT_THAT(blocked.error(), StartsWith("Не удалось создать папку загрузки: "));
    EXPECT_EQ(installer_requests(), 0u);
}

} // namespace
} // namespace tervak::game
