/*
 * Runs HTTP requests over a pool of libcurl sessions kept in a state object that copies of a
 * client share. Creation goes in a fixed order: libcurl's global set-up, the choice and check of a
 * CA file, then the share handle. A send takes a session from the pool, runs the transfer on it
 * and puts it back; fetch is a send whose handler gathers the blocks into a string. The pool mutex
 * is held only while a session is taken or put back, so it does not serialise the transfers.
 */
#include "net/http_client.h"

#include "net/http_client_state.h"
#include "net/http_transfer.h"
#include "platform/environment.h"

#include <system_error>
#include <utility>

namespace tervak::net {

namespace {

// Idle sessions beyond this many are closed instead of kept.
constexpr std::size_t max_idle_sessions = 16;

// libcurl's global set-up is not safe to race with other threads' use of
// libcurl, so it runs once, before the first client exists.
bool initialise_libcurl()
{
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    // The result is static so that later callers read the outcome of the single run; a failed
    // set-up is not tried again.
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result == CURLE_OK;
}

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* state)
{
    // Each kind of shared data has its own mutex, picked by libcurl's number for it, so a name
    // lookup does not block the TLS session cache. The access mode is ignored: readers lock
    // exclusively too.
    static_cast<HttpClientState*>(state)->share_locks.at(static_cast<std::size_t>(data)).lock();
}

void unlock_share(CURL*, curl_lock_data data, void* state)
{
    static_cast<HttpClientState*>(state)->share_locks.at(static_cast<std::size_t>(data)).unlock();
}

bool set_up_share(HttpClientState& state)
{
    state.share = curl_share_init();
    if (state.share == nullptr)
        return false;
    // libcurl keeps the address of the state for its lock callbacks, so the state must not move
    // while the share exists. On failure the handle stays in the state, whose destructor releases
    // it.
    return curl_share_setopt(state.share, CURLSHOPT_USERDATA, &state) == CURLSHE_OK
        && curl_share_setopt(state.share, CURLSHOPT_LOCKFUNC, lock_share) == CURLSHE_OK
        && curl_share_setopt(state.share, CURLSHOPT_UNLOCKFUNC, unlock_share) == CURLSHE_OK
        && curl_share_setopt(state.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK
        && curl_share_setopt(state.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
}

} // namespace

std::unique_ptr<CurlSession> CurlSession::create(CURLSH* share, HttpClientOptions const& options)
{
    CURLM* multi = curl_multi_init();
    CURL* easy = curl_easy_init();
    if (multi == nullptr || easy == nullptr) {
        curl_easy_cleanup(easy);
        curl_multi_cleanup(multi);
        return nullptr;
    }
    // From here the session owns both handles, so the early return below frees them.
    std::unique_ptr<CurlSession> session(new CurlSession(multi, easy));
    if (configure_session(easy, share, options) != CURLE_OK)
        return nullptr;
    return session;
}

CurlSession::~CurlSession()
{
    curl_multi_cleanup(m_multi);
    curl_easy_cleanup(m_easy);
}

HttpClientState::~HttpClientState()
{
    // Easy handles must let go of the share before it can be cleaned up.
    idle_sessions.clear();
    if (share != nullptr)
        curl_share_cleanup(share);
}

std::unique_ptr<CurlSession> HttpClientState::take_session()
{
    {
        std::lock_guard const lock(pool_mutex);
        if (!idle_sessions.empty()) {
            // The session returned last goes out first; its connection is the likeliest to be
            // still open.
            auto session = std::move(idle_sessions.back());
            idle_sessions.pop_back();
            return session;
        }
    }
    // Made outside the lock, so other threads can use the pool meanwhile.
    return CurlSession::create(share, options);
}

void HttpClientState::return_session(std::unique_ptr<CurlSession> session)
{
    std::lock_guard const lock(pool_mutex);
    if (idle_sessions.size() < max_idle_sessions)
        idle_sessions.push_back(std::move(session));
}

std::optional<std::filesystem::path> ca_bundle_from_environment()
{
    // The order curl's own tool reads them in, so that one setting points
    // the launcher and curl at the same authorities (a local test CA).
    for (auto const* name : { "CURL_CA_BUNDLE", "SSL_CERT_FILE" }) {
        // A variable set to an empty path counts as unset, so the next name is tried.
        if (auto path = platform::environment_path(name); path && !path->empty())
            return path;
    }
    return std::nullopt;
}

HttpClient::HttpClient(std::shared_ptr<HttpClientState> state)
    : m_state(std::move(state))
{
}

Result<HttpClient> HttpClient::create(HttpClientOptions options)
{
    if (!initialise_libcurl())
        return failure("libcurl could not be initialised");
    if (!options.ca_file)
        options.ca_file = ca_bundle_from_environment();
    if (options.ca_file) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(*options.ca_file, error))
            return failure("CA file cannot be read: " + options.ca_file->string());
    }
    auto state = std::make_shared<HttpClientState>();
    state->options = std::move(options);
    if (!set_up_share(*state))
        return failure("libcurl share handle could not be set up");
    return HttpClient(std::move(state));
}

HttpClientOptions const& HttpClient::options() const { return m_state->options; }

std::expected<HttpResponseHead, HttpError> HttpClient::send(
    HttpRequest const& request, ResponseHandler const& handler, StopCheck const& stop) const
{
    auto session = m_state->take_session();
    if (!session)
        return std::unexpected(HttpError {
            HttpErrorKind::client_failed, HttpPhase::sending, "libcurl handles could not be made" });
    auto result = run_transfer(m_state->options, *session, request, handler, stop);
    m_state->return_session(std::move(session));
    return result;
}

std::expected<HttpBodyResponse, HttpError> HttpClient::fetch(
    HttpRequest const& request, StopCheck const& stop) const
{
    std::string body;
    ResponseHandler handler;
    handler.on_block = [&body](std::span<std::byte const> block) {
        body.append(reinterpret_cast<char const*>(block.data()), block.size());
        return ResponseFlow::proceed;
    };
    auto head = send(request, handler, stop);
    // On failure the part of the body already gathered is dropped.
    if (!head)
        return std::unexpected(std::move(head).error());
    return HttpBodyResponse { std::move(*head), std::move(body) };
}

} // namespace tervak::net
