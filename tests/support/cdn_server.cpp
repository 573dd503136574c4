/*
 * Runs the test CDN as a child process and exchanges files with it in a temporary state folder.
 * The child announces its ports in ports.json, which start() waits for before handing out the
 * object. Faults are kept in a map here and sent as a complete faults.json after each change.
 * Requests and counters are read afresh from requests.jsonl and stats.json on each query, so
 * nothing about them is cached on this side.
 */
#include "support/cdn_server.h"

#include "support/fixture_files.h"
#include "support/test_certificates.h"
#include "support/test_process.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

namespace tervak::test {

namespace {

using Json = nlohmann::json;

// The result is an object, so a name that occurs twice keeps its last value: ("A", "1") and ("A",
// "2") become {"A": "2"}.
Json headers_to_json(HeaderPairs const& headers)
{
    Json object = Json::object();
    for (auto const& [name, value] : headers)
        object[name] = value;
    return object;
}

// Settings left at their defaults are omitted, except stall_seconds, which is always written. An
// optional counts as set even at zero: cut_after_bytes = 0 is sent, while extra_bytes = 0 is not.
Json fault_to_json(CdnFault const& fault)
{
    Json json = Json::object();
    if (!fault.status_sequence.empty())
        json["status_sequence"] = fault.status_sequence;
    if (!fault.json_sequence.empty()) {
        Json answers = Json::array();
        // Each inner list is a pair starting with a string, so the JSON library builds an object
        // from them and not an array of arrays.
        for (auto const& answer : fault.json_sequence)
            answers.push_back({ { "status", answer.status }, { "text", answer.body },
                { "headers", headers_to_json(answer.headers) } });
        json["json_sequence"] = answers;
    }
    if (fault.times)
        json["times"] = *fault.times;
    if (fault.stall_before_headers)
        json["stall_before_headers"] = true;
    if (fault.redirect_to) {
        json["redirect_to"] = *fault.redirect_to;
        json["redirect_status"] = fault.redirect_status;
    }
    if (fault.ignore_range)
        json["ignore_range"] = true;
    if (fault.empty_body)
        json["empty_body"] = true;
    if (fault.extra_bytes > 0)
        json["extra_bytes"] = fault.extra_bytes;
    if (fault.wrong_bytes_downloads > 0)
        json["wrong_bytes_downloads"] = fault.wrong_bytes_downloads;
    if (fault.cut_after_bytes)
        json["cut_after_bytes"] = *fault.cut_after_bytes;
    if (fault.stall_after_bytes)
        json["stall_after_bytes"] = *fault.stall_after_bytes;
    json["stall_seconds"] = fault.stall_seconds;
    if (fault.stall_until_new_faults)
        json["stall_until_new_faults"] = true;
    if (fault.drip_bytes_per_second)
        json["drip_bytes_per_second"] = *fault.drip_bytes_per_second;
    if (fault.chunked)
        json["chunked"] = true;
    if (!fault.headers.empty())
        json["headers"] = headers_to_json(fault.headers);
    return json;
}

// The text goes to a sibling file that is then renamed over the target. A reader polling the path
// sees the previous contents or the complete new ones, never half a document.
void write_atomically(std::filesystem::path const& path, std::string const& text)
{
    auto const temporary = std::filesystem::path(path.string() + ".tmp");
    {
        // The inner scope closes the stream, which flushes it; renaming earlier could expose a
        // truncated file.
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
    }
    std::filesystem::rename(temporary, path);
}

CdnRequest request_from_json(Json const& entry)
{
    CdnRequest request;
    request.sequence = entry.value("sequence", std::uint64_t { 0 });
    request.method = entry.value("method", "");
    request.path = entry.value("path", "");
    request.query = entry.value("query", "");
    // An absent or null range leaves the optional empty. The value() call used for the other
    // fields would throw on a null.
    if (entry.contains("range") && entry["range"].is_string())
        request.range = entry["range"].get<std::string>();
    // Kept in a named variable because items() refers to the object it is called on and would
    // dangle on a temporary.
    auto const headers = entry.value("headers", Json::object());
    for (auto const& [name, value] : headers.items())
        request.headers[name] = value.get<std::string>();
    request.body = entry.value("body", "");
    request.time = entry.value("time", 0.0);
    request.connection = entry.value("connection", std::uint64_t { 0 });
    request.listener = entry.value("listener", "");
    return request;
}

// Requests to the loopback CDN must never go through a proxy of the
// machine's environment.
void bypass_proxies_for_loopback()
{
    // Both spellings are set because programs differ in which one they read; the last argument
    // overwrites an existing value.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
}

} // namespace

Result<std::unique_ptr<CdnServer>> CdnServer::start(std::filesystem::path fixture_root)
{
    // Set before the child starts, so that it inherits these variables too.
    bypass_proxies_for_loopback();
    auto const& certificates = test_certificates();
    // The constructor is private, which rules out std::make_unique.
    std::unique_ptr<CdnServer> server(new CdnServer());
    server->m_fixture_root = std::move(fixture_root);
    server->m_state_folder = std::make_unique<TemporaryFolder>("tervak-cdn");
    server->m_state_dir = server->m_state_folder->path();
    auto const log = server->m_state_dir / "server.log";
    server->m_pid = start_program(
        { TERVAK_PYTHON, TERVAK_CDN_SERVER_SCRIPT, "serve", "--root", server->m_fixture_root.string(),
            "--state-dir", server->m_state_dir.string(), "--cert", certificates.server_certificate.string(),
            "--key", certificates.server_key.string() },
        log);

    auto const ports_file = server->m_state_dir / "ports.json";
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The appearance of ports.json is the ready signal. It is polled every 10 ms for up to 20
    // seconds, and an early exit of the child ends the wait at once.
    while (!std::filesystem::exists(ports_file)) {
        if (!program_running(server->m_pid) || std::chrono::steady_clock::now() > deadline) {
            server->m_pid = -1;
            // The log lies in the state folder owned by the server object, so it is read into the
            // message before that object is destroyed on return.
            return failure("the test CDN did not start: " + read_whole_file(log));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto const ports = Json::parse(read_whole_file(ports_file));
    server->m_https_port = ports.at("https").get<std::uint16_t>();
    server->m_http_port = ports.at("http").get<std::uint16_t>();
    return server;
}

// The body runs before the members are destroyed, so the process is stopped while its state folder
// still exists.
CdnServer::~CdnServer() { stop_program(m_pid); }

std::string CdnServer::base_url() const { return "https://127.0.0.1:" + std::to_string(m_https_port); }

std::string CdnServer::url(std::string_view path) const { return base_url() + std::string(path); }

std::string CdnServer::http_url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(m_http_port) + std::string(path);
}

std::filesystem::path CdnServer::ca_file() const { return test_certificates().ca_file; }

// The new fault replaces the path's old one entirely, without merging fields. Faults of other
// paths stay in the map and are sent again.
void CdnServer::set_fault(std::string const& path, CdnFault fault)
{
    m_faults[path] = std::move(fault);
    write_faults();
}

void CdnServer::clear_faults()
{
    // The emptied map is still written out, as a file with a new generation and no paths.
    m_faults.clear();
    write_faults();
}

void CdnServer::write_faults() const
{
    Json paths = Json::object();
    for (auto const& [path, fault] : m_faults)
        paths[path] = fault_to_json(fault);
    // The generation rises before each write, starting at 1, so setting an identical fault twice
    // still produces a different file. It is mutable because this method is const.
    write_atomically(
        m_state_dir / "faults.json", Json { { "generation", ++m_generation }, { "paths", paths } }.dump());
}

// Parses one JSON object per line, in file order, skipping blank lines. A malformed line throws.
std::vector<CdnRequest> CdnServer::requests() const
{
    std::vector<CdnRequest> requests;
    std::istringstream lines(read_whole_file(m_state_dir / "requests.jsonl"));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty())
            requests.push_back(request_from_json(Json::parse(line)));
    }
    return requests;
}

std::vector<CdnRequest> CdnServer::requests_for(std::string_view path) const
{
    std::vector<CdnRequest> matching;
    // requests() returns a fresh vector that lives as long as the loop, so its elements can be
    // moved out.
    for (auto& request : requests()) {
        if (request.path == path)
            matching.push_back(std::move(request));
    }
    return matching;
}

int CdnServer::max_connections() const
{
    // A missing counter makes at() throw instead of passing for zero.
    return Json::parse(read_whole_file(m_state_dir / "stats.json")).at("max_connections").get<int>();
}

int CdnServer::max_requests_in_flight() const
{
    return Json::parse(read_whole_file(m_state_dir / "stats.json")).at("max_requests_in_flight").get<int>();
}

// This is the count in the file at the time of the call, so waiting for connections to close means
// asking repeatedly.
int CdnServer::open_connections() const
{
    return Json::parse(read_whole_file(m_state_dir / "stats.json")).at("open_connections").get<int>();
}

} // namespace tervak::test
