#pragma once

#include "base/result.h"
#include "support/temporary_folder.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace tervak::test {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// One scripted answer of a JSON endpoint.
struct CdnJsonAnswer {
    int status = 200;
    std::string body {}; // sent as it stands, with Content-Type application/json
    HeaderPairs headers {};
};

// What the CDN does wrong for one path. Request k of the path (counted from 0
// since the faults were last set) takes entry k of `status_sequence` or
// `json_sequence`; the other faults apply to the first `times` requests, or
// to all of them when `times` is empty.
struct CdnFault {
    std::vector<int> status_sequence {}; // e.g. 503 ×5, then the file
    std::vector<CdnJsonAnswer> json_sequence {}; // the last answer repeats; no file needed
    std::optional<unsigned> times {};
    bool stall_before_headers = false; // read the request, never answer
    std::optional<std::string> redirect_to {}; // a Location, absolute or a path
    int redirect_status = 302;
    bool ignore_range = false; // 200 with the whole file
    bool empty_body = false;
    std::uint64_t extra_bytes = 0; // more bytes than the file holds
    unsigned wrong_bytes_downloads = 0; // the first N downloads get inverted bytes
    std::optional<std::uint64_t> cut_after_bytes {}; // close the connection after K body bytes
    std::optional<std::uint64_t> stall_after_bytes {}; // keep the connection, send nothing more
    double stall_seconds = 30;
    // A stall also ends, closing the connection, at the next set_fault or clear_faults.
    bool stall_until_new_faults = false;
    std::optional<std::uint64_t> drip_bytes_per_second {};
    bool chunked = false; // no Content-Length
    HeaderPairs headers {}; // extra response headers
};

// One request as the CDN saw it on arrival.
struct CdnRequest {
    std::uint64_t sequence = 0;
    std::string method {};
    std::string path {};
    std::string query {};
    std::optional<std::string> range {};
    std::map<std::string, std::string> headers {}; // names in lower case
    std::string body {};
    double time = 0; // seconds since the Unix epoch
    std::uint64_t connection = 0;
    std::string listener {}; // "https" or "http"
};

// The local test CDN (tests/support/cdn_server.py) as a running process:
// HTTPS on an ephemeral port of 127.0.0.1 with the test CA's certificate, and
// plain HTTP on another port, both serving one fixture folder.
class CdnServer {
public:
    // Starts the server and waits until it listens; fails with the server's
    // own output when it does not come up.
    static Result<std::unique_ptr<CdnServer>> start(std::filesystem::path fixture_root);

    ~CdnServer();
    CdnServer(CdnServer const&) = delete;
    CdnServer& operator=(CdnServer const&) = delete;

    std::string base_url() const; // "https://127.0.0.1:<port>"
    std::string url(std::string_view path) const;
    std::string http_url(std::string_view path) const; // the plain HTTP listener
    std::uint16_t port() const { return m_https_port; }
    std::filesystem::path const& fixture_root() const { return m_fixture_root; }
    // The CA file a client must trust to reach the server.
    std::filesystem::path ca_file() const;
    pid_t pid() const { return m_pid; }

    // Replaces the fault of one path; all request counters start again.
    void set_fault(std::string const& path, CdnFault fault);
    void clear_faults();

    std::vector<CdnRequest> requests() const;
    std::vector<CdnRequest> requests_for(std::string_view path) const;
    int max_connections() const;
    int open_connections() const;
    // The most GET requests being answered at one time.
    int max_requests_in_flight() const;

private:
    CdnServer() = default;
    void write_faults() const;

    std::filesystem::path m_fixture_root {};
    std::filesystem::path m_state_dir {};
    std::unique_ptr<TemporaryFolder> m_state_folder {};
    pid_t m_pid = -1;
    std::uint16_t m_https_port = 0;
    std::uint16_t m_http_port = 0;
    std::map<std::string, CdnFault> m_faults {};
    mutable unsigned m_generation = 0;
};

} // namespace tervak::test
