#include "patches/patch_package.h"

#include "game/progress_fakes.h"
#include "patches/delta_update_fixture.h"
#include "patches/tool_fixture.h"
#include "support/cdn_test.h"
#include "support/fixture_files.h"
#include "support/temporary_folder.h"
#include "support/wait_until.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

using tervak::game::DOWNLOAD_CANCELLED;
using tervak::game::DOWNLOAD_CANCELLED_TEXT;
using tervak::game::ProgressWorkflow;
using tervak::patches::apply_patch_package;
using tervak::patches::download_patch_package;
using tervak::patches::PatchPackageEnvironment;
using tervak::patches::PatchRoute;
using tervak::patches::Xdelta3ToolCell;
using tervak::test::DeltaUpdate;
using tervak::test::digests_of;
using tervak::test::DownloadFlagsCleared;
using tervak::test::FakeTime;
using tervak::test::install_tree;
using tervak::test::lines_of;
using tervak::test::PackageDamage;
using tervak::test::publish_delta_update;
using tervak::test::read_whole_file;
using tervak::test::RecordingEmitter;
using tervak::test::ToolFile;
using tervak::test::write_fixture_file;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Version 1 installed in a game folder, version 2's package on the CDN, the
// real xdelta3 provided into a folder of the test's own.
class PatchPackageTest : public tervak::test::CdnTest {
protected:
    void publish(PackageDamage const& damage = {})
    {
        m_update = publish_delta_update(
            fixture_root(), [this](std::string const& path) { return cdn().url(path); },
            m_root.path() / "work", 8, damage);
        install_tree(game_dir(), m_update.v1);
        m_route = tervak::test::route_of(m_update);
    }

    PatchPackageEnvironment environment()
    {
        PatchPackageEnvironment made;
        made.downloads.client.ca_file = cdn().ca_file();
        made.downloads.download.timing = m_time.timing();
        made.downloads.download.diagnostics = &m_diagnostics;
        made.vcdiff.tool = &m_tool_cell;
        return made;
    }

    tervak::Result<tervak::patches::PatchPackage> download()
    {
        return download_patch_package(
            m_window, m_route, staging_dir(), ProgressWorkflow::update, environment());
    }

    tervak::Result<std::set<std::string>> download_and_apply()
    {
        auto package = download();
        if (!package)
            return std::unexpected(package.error());
        return apply_patch_package(m_window, m_route, *std::move(package), game_dir(), staging_dir(),
            ProgressWorkflow::update, environment());
    }

    std::vector<std::string> volume_requests()
    {
        std::vector<std::string> paths;
        for (auto const& request : cdn().requests())
            if (request.path.starts_with("/patch/"))
                paths.push_back(request.path);
        return paths;
    }

    std::filesystem::path game_dir() const { return m_root.path() / "game"; }
    std::filesystem::path staging_dir() const { return m_root.path() / "game/.tervak-update/2-x/staging"; }
    std::filesystem::path workspace() const { return staging_dir() / ".patch-work"; }
    std::vector<std::string> diagnostic_lines() const { return lines_of(m_diagnostics.str()); }

    DownloadFlagsCleared m_flags;
    tervak::test::TemporaryFolder m_root { "tervak-package" };
    ToolFile m_real { TERVAK_REAL_XDELTA3, m_root.path() / "tools" };
    Xdelta3ToolCell m_tool_cell { [this] { return m_real.program(); } };
    std::shared_ptr<RecordingEmitter> m_window = std::make_shared<RecordingEmitter>();
    FakeTime m_time;
    std::ostringstream m_diagnostics;
    DeltaUpdate m_update;
    PatchRoute m_route;
};

TEST_F(PatchPackageTest, three_volumes_come_in_order_and_every_planned_file_is_rebuilt)
{
    publish();
    auto const& volumes = m_route.archive.volumes;
    ASSERT_EQ(volumes.size(), 3u) << "the fixture's package should span three volumes";
    auto package = download();
    ASSERT_TRUE(package) << package.error();
    std::vector<std::filesystem::path> expected_files;
    std::vector<std::string> expected_requests;
    for (auto const& volume : volumes) {
        expected_files.push_back(workspace() / volume.relative_path);
        expected_requests.push_back("/patch/" + volume.relative_path);
    }
    EXPECT_EQ(package->volume_files, expected_files);
    EXPECT_EQ(volume_requests(), expected_requests);
    std::vector<std::string> messages;
    for (auto const& event : m_window->payloads())
        messages.push_back(event["message"]);
    for (std::size_t i = 0; i < volumes.size(); ++i)
        EXPECT_THAT(messages,
            testing::Contains("Загружен файл " + std::to_string(i + 1) + "/3: " + volumes[i].relative_path));

    auto const patched = apply_patch_package(m_window, m_route, *std::move(package), game_dir(),
        staging_dir(), ProgressWorkflow::update, environment());
    ASSERT_TRUE(patched) << patched.error();
    EXPECT_THAT(*patched, ElementsAreArray(m_update.changed_paths));
    for (auto const& path : m_update.changed_paths)
        EXPECT_EQ(read_whole_file(staging_dir() / path), m_update.v2.at(path)) << path;
    EXPECT_FALSE(std::filesystem::exists(workspace()));
    EXPECT_TRUE(diagnostic_lines().empty());
}

TEST_F(PatchPackageTest, a_connection_dropped_inside_a_volume_resumes_with_a_range)
{
    publish();
    auto const second = "/patch/" + m_route.archive.volumes[1].relative_path;
    cdn().set_fault(second, { .times = 1, .cut_after_bytes = 3000 });
    ASSERT_TRUE(download());
    auto const requests = cdn().requests_for(second);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].range, "bytes=3000-" + std::to_string(m_route.archive.volumes[1].size - 1));
    EXPECT_EQ(read_whole_file(workspace() / m_route.archive.volumes[1].relative_path),
        read_whole_file(fixture_root() / second.substr(1)));
}

TEST_F(PatchPackageTest, a_cancel_between_volumes_removes_the_work_area)
{
    publish();
    auto const first_done = "Загружен файл 1/3: " + m_route.archive.volumes[0].relative_path;
    m_window->on_emit = [&](RecordingEmitter::Event const& event) {
        if (event.payload["message"] == first_done)
            DOWNLOAD_CANCELLED.store(true);
    };
    auto const package = download();
    ASSERT_FALSE(package);
    EXPECT_EQ(package.error(), DOWNLOAD_CANCELLED_TEXT);
    EXPECT_EQ(volume_requests().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(workspace()));
}

TEST_F(PatchPackageTest, a_corrupted_delta_sends_only_its_file_to_the_full_download)
{
    publish({ .corrupted_delta = 1 });
    auto const patched = download_and_apply();
    ASSERT_TRUE(patched) << patched.error();
    auto const broken = m_update.changed_paths[1];
    EXPECT_THAT(*patched, ElementsAre(m_update.changed_paths[0], m_update.changed_paths[2]));
    auto const lines = diagnostic_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], StartsWith("Patch file fallback for " + broken + ": "));
    EXPECT_FALSE(std::filesystem::exists(staging_dir() / broken));
    // The third job was told only the first file's bytes were done before it.
    auto const third = "Применено обновление 3/3: " + m_update.changed_paths[2];
    auto const events = m_window->payloads();
    auto const applied = std::find_if(
        events.begin(), events.end(), [&](auto const& event) { return event["message"] == third; });
    ASSERT_NE(applied, events.end());
    EXPECT_EQ((*applied)["completedBytes"],
        m_update.v2.at(m_update.changed_paths[0]).size() + m_update.v2.at(m_update.changed_paths[2]).size());
}

TEST_F(
    PatchPackageTest, a_delta_missing_from_the_package_gives_up_the_package_and_removes_every_staged_output)
{
    publish({ .missing_delta = 2 });
    for (auto const& path : m_update.changed_paths) {
        write_fixture_file(staging_dir(), path, "left from before");
        write_fixture_file(
            staging_dir(), tervak::patches::partial_patch_output_path(path).generic_string(), "partial");
    }
    auto const patched = download_and_apply();
    ASSERT_TRUE(patched) << patched.error();
    EXPECT_TRUE(patched->empty());
    EXPECT_THAT(diagnostic_lines(),
        ElementsAre(StartsWith("Patch archive fallback to full download: "
                               "В tvpak отсутствуют заявленные VCDIFF")));
    for (auto const& path : m_update.changed_paths) {
        EXPECT_FALSE(std::filesystem::exists(staging_dir() / path)) << path;
        EXPECT_FALSE(
            std::filesystem::exists(staging_dir() / tervak::patches::partial_patch_output_path(path)))
            << path;
    }
    EXPECT_FALSE(std::filesystem::exists(workspace()));
}

// The check of one rebuilt file runs beside the tool's rebuild of the next;
// the page still hears each file from its start to its end before the next:
// "Применение обновления", "Проверка применённого файла", "Применено
// обновление", and the bytes never go back.
TEST_F(PatchPackageTest, each_rebuilt_files_events_come_in_order_while_the_tool_rebuilds_the_next)
{
    publish();
    auto const& entries = m_route.entries;
    ASSERT_EQ(entries.size(), 3u);
    // The first file's check holds until the tool has started on the second
    // and either reported it or written all of it.
    auto const second_partial = tervak::patches::partial_patch_output_path(staging_dir() / entries[1].path);
    auto const second_running = "Применение обновления 2/3: " + entries[1].path;
    auto const running_reported = [&] {
        for (auto const& payload : m_window->payloads())
            if (payload["message"] == second_running)
                return true;
        return false;
    };
    auto const second_written = [&] {
        std::error_code error;
        return std::filesystem::file_size(second_partial, error) == entries[1].target->size;
    };
    m_window->before_record = [&](RecordingEmitter::Event const& event) {
        if (event.payload["message"] == "Проверка применённого файла: " + entries[0].path) {
            EXPECT_TRUE(tervak::test::wait_until([&] { return running_reported() || second_written(); }));
        }
    };
    auto const patched = download_and_apply();
    m_window->before_record = nullptr;
    ASSERT_TRUE(patched) << patched.error();
    ASSERT_EQ(patched->size(), 3u);

    // Each patching event as the file's number and its step: 0 while the
    // tool runs (a file rebuilt within one look has none), 1 the check,
    // 2 applied.
    std::regex const numbered(R"((Применение обновления|Применено обновление) (\d)/3: .*)");
    std::vector<std::pair<std::size_t, int>> heard;
    std::string told;
    std::uint64_t bytes = 0;
    for (auto const& payload : m_window->payloads()) {
        if (payload["phase"] != "patching")
            continue;
        std::string const message = payload["message"];
        told += message + "\n";
        std::smatch match;
        if (std::regex_match(message, match, numbered))
            heard.emplace_back(std::stoul(match[2].str()), match[1] == "Применено обновление" ? 2 : 0);
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (message == "Проверка применённого файла: " + entries[i].path)
                heard.emplace_back(i + 1, 1);
        if (payload.contains("completedBytes")) {
            EXPECT_GE(payload["completedBytes"].get<std::uint64_t>(), bytes) << message;
            bytes = payload["completedBytes"];
        }
    }
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end())) << told;
    for (std::size_t file = 1; file <= 3; ++file)
        for (int step : { 1, 2 })
            EXPECT_EQ(std::count(heard.begin(), heard.end(), std::pair { file, step }), 1) << told;
}

} // namespace
