#pragma once

#include "core/sha256_hex.h"
#include "game/download_engine.h"
#include "game/download_flags.h"
#include "game/download_pacing.h"
#include "game/progress_fakes.h"
#include "game/progress_tracker.h"
#include "support/cdn_test.h"
#include "support/fixture_files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// A download test against the local CDN: fixture files served under /game/,
// targets in a folder of the test's own, time that moves only when a wait
// sleeps (unless a test asks for the real clock), and everything the engine
// reports kept for the test to look at.
namespace tervak::test {

class DownloadTest : public CdnTest {
protected:
    void SetUp() override
    {
        CdnTest::SetUp();
        DownloadFlagsCleared::clear();
        game::apply_download_speed_limit(std::nullopt);
    }
    void TearDown() override
    {
        DownloadFlagsCleared::clear();
        game::apply_download_speed_limit(std::nullopt);
    }

    // Serves `bytes` at /game/<name> and answers the manifest entry for it.
    game::GameManifestFile serve(std::string const& name, std::string const& bytes,
        std::optional<std::uint64_t> chunk_size = std::nullopt)
    {
        fixture("/game/" + name, bytes);
        return { .path = "Tervak/" + name,
            .url = cdn().url("/game/" + name),
            .size = bytes.size(),
            .sha256 = tervak::core::sha256_hex(bytes),
            .chunk_size = chunk_size };
    }

    net::HttpClient const& client()
    {
        if (!m_client) {
            auto made = net::HttpClient::create({ .ca_file = cdn().ca_file() });
            EXPECT_TRUE(made) << made.error();
            m_client.emplace(std::move(*made));
        }
        return *m_client;
    }

    std::filesystem::path target(std::string const& name) const
    {
        return folder.path() / "staging" / "Tervak" / name;
    }
    std::filesystem::path partial(std::string const& name, game::GameManifestFile const& file) const
    {
        return target(name).string() + ".partial." + file.sha256.substr(0, 16);
    }

    // The waits run in real time from now on (pause, cancel, silence).
    void use_real_time() { real_time = true; }

    game::DownloadEnvironment environment()
    {
        game::DownloadEnvironment environment { .diagnostics = &diagnostics };
        if (!real_time)
            environment.timing = time.timing();
        return environment;
    }

    game::ProgressTracker& tracker_for(std::uint64_t total)
    {
        tracker.emplace(game::new_progress_tracker(emitter, total, game::ProgressWorkflow::install,
            game::ProgressActivity::reconciling_files, time));
        return *tracker;
    }

    // Downloads `file` to target(name) as file 1 of 1 of a tracker for its size.
    Result<void> download(std::string const& name, game::GameManifestFile const& file)
    {
        auto& shared = tracker_for(file.size);
        return game::download_game_file(*emitter, client(), file, target(name),
            { .index = 1, .count = 1, .tracker = &shared }, environment());
    }

    std::vector<std::string> ranges(std::string const& name)
    {
        std::vector<std::string> seen;
        for (auto const& request : cdn().requests_for("/game/" + name))
            seen.push_back(request.range.value_or("(none)"));
        return seen;
    }

    std::vector<std::string> messages() const
    {
        std::vector<std::string> seen;
        for (auto const& payload : emitter->payloads())
            seen.push_back(payload["message"]);
        return seen;
    }

    std::vector<std::string> diagnostic_lines() const
    {
        std::vector<std::string> lines;
        std::istringstream text(diagnostics.str());
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }

    TemporaryFolder folder { "tervak-download" };
    FakeTime time;
    bool real_time = false;
    std::shared_ptr<RecordingEmitter> emitter = std::make_shared<RecordingEmitter>();
    std::optional<game::ProgressTracker> tracker;
    std::ostringstream diagnostics;

private:
    std::optional<net::HttpClient> m_client;
};

} // namespace tervak::test
