#pragma once

#include "net/http_client.h"

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include <curl/curl.h>

namespace tervak::net {

// One libcurl multi handle with one easy handle. The multi handle owns the
// connection cache, so a session handed back to the pool keeps its connection
// open for the next request; a session is used by one thread at a time.
class CurlSession {
public:
    static std::unique_ptr<CurlSession> create(CURLSH* share, HttpClientOptions const& options);
    ~CurlSession();
    CurlSession(CurlSession const&) = delete;
    CurlSession& operator=(CurlSession const&) = delete;

    CURLM* multi() const { return m_multi; }
    CURL* easy() const { return m_easy; }

private:
    CurlSession(CURLM* multi, CURL* easy)
        : m_multi(multi)
        , m_easy(easy)
    {
    }

    CURLM* m_multi;
    CURL* m_easy;
};

// What the copies of one HttpClient share. libcurl does not allow one
// connection cache to serve several threads at once, so connections live in
// pooled sessions, while name resolutions and TLS sessions are shared through
// the share handle under locks.
struct HttpClientState {
    HttpClientOptions options;
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
    std::mutex pool_mutex;
    std::vector<std::unique_ptr<CurlSession>> idle_sessions;

    HttpClientState() = default;
    HttpClientState(HttpClientState const&) = delete;
    HttpClientState& operator=(HttpClientState const&) = delete;
    ~HttpClientState();

    // An idle session, or a new one; none when libcurl cannot make one.
    std::unique_ptr<CurlSession> take_session();
    void return_session(std::unique_ptr<CurlSession> session);
};

} // namespace tervak::net
