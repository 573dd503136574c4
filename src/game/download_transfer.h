#pragma once

#include "core/event_emitter.h"
#include "game/download_environment.h"
#include "game/download_range.h"
#include "game/download_reporting.h"
#include "game/game_manifest.h"
#include "game/sha256_stream.h"
#include "net/http_client.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

// One request of a file download: ask for the next range, judge the status,
// and write the body into the partial file block by block, paced by the
// speed limit, until the body ends or something stops it.
namespace tervak::game {

// What one download reads in every step; all of it borrowed for the call.
struct DownloadCall {
    core::EventEmitter& emitter;
    net::HttpClient const& client;
    GameManifestFile const& file;
    DownloadProgress const& progress;
    DownloadEnvironment const& environment;
    std::filesystem::path const& partial;
};

// What the request leaves the transfer loop to do; the loop's policy is in
// the type, never in the text.
struct BodyEnded { }; // ask again from the new length (the file may be complete)
struct RetryLater {
    std::string text; // the call's failure once no retry is left
};
struct PausedMidway { }; // the response was dropped; wait at the gate, then resume
struct GiveUp {
    std::string text; // the call's failure, the cancel text included
};
using RequestOutcome = std::variant<BodyEnded, RetryLater, PausedMidway, GiveUp>;

// Sends one Range request from `current_length` with at most `span` bytes and
// receives its body. Every written block adds to `current_length`, goes into
// `digest` (which thus always holds the partial file's first `current_length`
// bytes) and renews `retries`. A body that ends without a single byte, or a
// request that stays silent for the environment's silence limit, is a failed
// read (RetryLater).
RequestOutcome run_download_request(DownloadCall const& call, std::uint64_t& current_length,
    std::uint64_t span, RetryAllowance& retries, Sha256Stream& digest);

} // namespace tervak::game
