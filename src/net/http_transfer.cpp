/*
 * Runs one request on a pooled session: the address is checked, the header list built, the easy
 * handle configured and the multi handle driven until the transfer ends. Meanwhile libcurl calls
 * back into a Transfer object, which collects header lines, decides which head is the final one,
 * enforces the body limit and passes blocks to the caller's handler. When that object refuses data
 * it records a reason first, and the reason takes precedence over libcurl's own result code.
 * Options that hold for a session's whole life are set once, apart from those set anew for each
 * request.
 */
#include "net/http_transfer.h"

#include "net/url.h"

#include <string_view>
#include <utility>

namespace tervak::net {

namespace {

// How long one wait for socket activity may last before the stop check is
// asked again; well inside the 50 ms within which a stop must take effect.
constexpr int stop_poll_interval_ms = 20;

// An address as it may appear in a message: without user name and password.
std::string without_credentials(std::string_view url)
{
    auto const scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos)
        return std::string(url);
    auto const authority_start = scheme_end + 3;
    auto const authority
        = url.substr(authority_start, url.find_first_of("/?#", authority_start) - authority_start);
    auto const at = authority.rfind('@');
    if (at == std::string_view::npos)
        return std::string(url);
    return std::string(url.substr(0, authority_start)) + std::string(url.substr(authority_start + at + 1));
}

std::string_view trim_header_space(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // Line ends are stripped here too, so the bare "\r\n" that closes a header block becomes
    // empty. on_header_line relies on that.
    while (!text.empty()
        && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Owns a libcurl string list. libcurl keeps the pointer and does not copy the list, so the object
// must outlive the transfer that uses it.
class CurlHeaderList {
public:
    CurlHeaderList() = default;
    CurlHeaderList(CurlHeaderList const&) = delete;
    CurlHeaderList& operator=(CurlHeaderList const&) = delete;
    ~CurlHeaderList() { curl_slist_free_all(m_list); }

    bool append(std::string const& line)
    {
        // A failed append returns null and leaves the old list intact, so m_list is replaced only
        // on success; otherwise the old entries would leak.
        auto* const extended = curl_slist_append(m_list, line.c_str());
        if (extended == nullptr)
            return false;
        m_list = extended;
        return true;
    }

    curl_slist* get() const { return m_list; }

private:
    curl_slist* m_list = nullptr;
};

// Why the transfer was ended from this side.
enum class Abort { none, stopped, too_large, handler_failed };

// The callbacks' view of one transfer.
class Transfer {
public:
    // Only references are kept: the request, handler and stop check must outlive the transfer.
    Transfer(CURL* easy, HttpRequest const& request, ResponseHandler const& handler, StopCheck const& stop)
        : m_easy(easy)
        , m_request(request)
        , m_handler(handler)
        , m_stop(stop)
    {
    }

    static std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*>(user);
        auto const length = size * count;
        // Any count other than the one offered makes libcurl end the transfer with a write error,
        // so 0 serves as the refusal. The reason is then already in m_abort.
        return transfer.guarded([&] { return transfer.on_header_line({ data, length }); }) ? length : 0;
    }

    static std::size_t write_callback(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*>(user);
        auto const length = size * count;
        return transfer.guarded([&] { return transfer.on_body(data, length); }) ? length : 0;
    }

    bool stop_requested() const { return m_stop && m_stop(); }
    void mark_aborted(Abort reason) { m_abort = reason; }
    Abort abort_reason() const { return m_abort; }
    bool head_delivered() const { return m_head_delivered; }

    // The head of the final response; delivered now if libcurl never showed
    // the end of the headers.
    std::expected<HttpResponseHead, Abort> take_head()
    {
        // The head is moved out below, so this is to be called once, after the transfer has ended.
        if (!m_head_delivered && !deliver_head())
            return std::unexpected(m_abort);
        return std::move(m_head);
    }

private:
    // An exception must not cross libcurl's C frames.
    template<class Step>
    bool guarded(Step const& step)
    {
        try {
            return step();
        } catch (...) {
            // The exception itself is dropped; run_transfer later reports a client_failed error in
            // its place.
            m_abort = Abort::handler_failed;
            return false;
        }
    }

    bool on_header_line(std::string_view line)
    {
        if (m_head_delivered)
            return true; // trailers of a chunked body
        // A status line opens a new response, so headers left from an earlier one, such as a
        // redirect, must not mix with it.
        if (line.starts_with("HTTP/")) {
            m_headers.clear();
            return true;
        }
        auto const content = trim_header_space(line);
        if (content.empty())
            return on_headers_end();
        // A line that starts with white space continues the previous header. "X: a" followed by a
        // line with a tab and "b" gives the value "a b"; with no header before it, the line is
        // ignored.
        if (line.front() == ' ' || line.front() == '\t') {
            if (!m_headers.empty()) {
                m_headers.back().value += ' ';
                m_headers.back().value += content;
            }
            return true;
        }
        auto const colon = content.find(':');
        if (colon != std::string_view::npos)
            m_headers.push_back({ std::string(trim_header_space(content.substr(0, colon))),
                std::string(trim_header_space(content.substr(colon + 1))) });
        return true;
    }

    bool on_headers_end()
    {
        long status = 0;
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        // Interim answers and redirects that libcurl is going to follow are not the final
        // response, so their headers are discarded and the handler does not see them. A 302 with
        // Location is skipped, while a 304 without one is delivered.
        bool const interim = status >= 100 && status < 200;
        bool const followed = status >= 300 && status < 400 && has_header("Location");
        if (interim || followed) {
            m_headers.clear();
            return true;
        }
        return deliver_head();
    }

    bool has_header(std::string_view name) const
    {
        // The headers are copied into a throw-away head to reuse its lookup, which ignores case.
        // The caller asks only for a 3xx status, so other responses do not pay for the copy.
        HttpResponseHead probe;
        probe.headers = m_headers;
        return probe.header(name).has_value();
    }

    bool deliver_head()
    {
        long status = 0;
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        char* url = nullptr;
        curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &url);
        m_head.status = static_cast<int>(status);
        m_head.headers = std::move(m_headers);
        m_head.effective_url = url != nullptr ? url : m_request.url;
        // Set before the checks below, so a refusal by the limit or the handler is reported as
        // happening in the receiving phase, and the head is not delivered a second time.
        m_head_delivered = true;
        auto const declared = m_head.content_length();
        // With a limit of 1000, a declared length of 1001 ends the transfer before on_head is
        // called, while exactly 1000 passes. A missing or malformed length passes here and is left
        // to the count in on_body.
        if (m_request.body_limit && declared && *declared > *m_request.body_limit) {
            m_abort = Abort::too_large;
            return false;
        }
        if (m_handler.on_head && m_handler.on_head(m_head) == ResponseFlow::stop) {
            m_abort = Abort::stopped;
            return false;
        }
        return true;
    }

    bool on_body(char const* data, std::size_t length)
    {
        // Body bytes can be the first sign that the headers are over; the handler must still get
        // the head before a block.
        if (!m_head_delivered && !deliver_head())
            return false;
        if (stop_requested()) {
            m_abort = Abort::stopped;
            return false;
        }
        // Comparing with the room left avoids an overflow in a sum. m_received grows only after
        // this check, so it does not exceed the limit and the subtraction cannot wrap. With a
        // limit of 1000 and 900 received, a block of 200 exceeds the 100 left and is refused
        // whole.
        if (m_request.body_limit && length > *m_request.body_limit - m_received) {
            m_abort = Abort::too_large;
            return false;
        }
        m_received += length;
        std::span<std::byte const> const block(reinterpret_cast<std::byte const*>(data), length);
        if (m_handler.on_block && m_handler.on_block(block) == ResponseFlow::stop) {
            m_abort = Abort::stopped;
            return false;
        }
        return true;
    }

    CURL* m_easy;
    HttpRequest const& m_request;
    ResponseHandler const& m_handler;
    StopCheck const& m_stop;
    // Headers of the response being read; moved into m_head once that response proves to be the
    // final one.
    std::vector<HttpHeader> m_headers;
    HttpResponseHead m_head;
    bool m_head_delivered = false;
    std::uint64_t m_received = 0;
    Abort m_abort = Abort::none;
};

HttpError error_before_curl(HttpErrorKind kind, std::string const& url, std::string const& detail)
{
    return { kind, HttpPhase::sending,
        "error sending request for url (" + without_credentials(url) + "): " + detail };
}

// The address libcurl gets: the WHATWG serialisation, so that it reads the
// URL as the rest of the launcher does.
std::expected<std::string, HttpError> checked_url(HttpRequest const& request)
{
    auto const url = parse_url(request.url);
    if (!url) {
        auto const kind = url.error().kind == UrlErrorKind::unsupported_scheme ? HttpErrorKind::refused_scheme
                                                                               : HttpErrorKind::invalid_url;
        return std::unexpected(error_before_curl(kind, request.url, url.error().text()));
    }
    // https passes under both policies, http only under http_or_https. This covers the first
    // address; configure gives libcurl the matching limit for redirects.
    bool const allowed
        = url->scheme == "https" || (url->scheme == "http" && request.schemes == SchemePolicy::http_or_https);
    if (!allowed)
        return std::unexpected(error_before_curl(
            HttpErrorKind::refused_scheme, request.url, "URL scheme is not allowed: " + url->scheme));
    return url->serialize();
}

HttpErrorKind kind_of(CURLcode code, bool head_delivered)
{
    // Codes with a clear cause map to the same kind in either phase. The rest depend on progress:
    // a receive error before the head is send_failed, the same error after it is read_failed.
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        return HttpErrorKind::refused_scheme;
    case CURLE_URL_MALFORMAT:
        return HttpErrorKind::invalid_url;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
        return HttpErrorKind::connect_failed;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return HttpErrorKind::certificate_refused;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpErrorKind::timed_out;
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpErrorKind::too_many_redirects;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
        return HttpErrorKind::client_failed;
    default:
        return head_delivered ? HttpErrorKind::read_failed : HttpErrorKind::send_failed;
    }
}

// Chains option calls so that the first failure sticks: later calls are skipped and result() gives
// the code of that failure.
class OptionSetter {
public:
    explicit OptionSetter(CURL* easy)
        : m_easy(easy)
    {
    }

    template<class Value>
    void set(CURLoption option, Value value)
    {
        // curl_easy_setopt is variadic and converts nothing, so callers must pass the exact type
        // libcurl reads. That is why numbers are written as 1L or cast to long or curl_off_t.
        if (m_result == CURLE_OK)
            m_result = curl_easy_setopt(m_easy, option, value);
    }

    CURLcode result() const { return m_result; }

private:
    CURL* m_easy;
    CURLcode m_result = CURLE_OK;
};

// Every option a request may change is set on each request, to its default
// where the request leaves it open, so nothing leaks from the session's
// previous request.
void set_timeouts(OptionSetter& setter, HttpTimeouts const& defaults, HttpTimeouts const& own)
{
    // Each limit is chosen on its own: a request that sets only a total of 5 seconds still gets
    // the client's connect and low-speed limits.
    auto const connect = own.connect ? own.connect : defaults.connect;
    auto const total = own.total ? own.total : defaults.total;
    auto const low_speed = own.low_speed ? own.low_speed : defaults.low_speed;
    setter.set(CURLOPT_CONNECTTIMEOUT_MS, connect ? static_cast<long>(connect->count()) : 0L);
    setter.set(CURLOPT_TIMEOUT_MS, total ? static_cast<long>(total->count()) : 0L);
    // The two values work as a pair; zeros switch off a low-speed check left by the previous
    // request.
    setter.set(CURLOPT_LOW_SPEED_LIMIT, low_speed ? static_cast<long>(low_speed->bytes_per_second) : 0L);
    setter.set(CURLOPT_LOW_SPEED_TIME, low_speed ? static_cast<long>(low_speed->duration.count()) : 0L);
}

CURLcode configure(CURL* easy, HttpClientOptions const& options, HttpRequest const& request,
    std::string const& url, CurlHeaderList const& headers, Transfer& transfer, char* error_buffer)
{
    OptionSetter setter(easy);
    // The same list goes to the first address and to redirects, so an https_only request cannot be
    // redirected down to http.
    char const* const protocols = request.schemes == SchemePolicy::https_only ? "https" : "http,https";
    setter.set(CURLOPT_URL, url.c_str());
    setter.set(CURLOPT_PROTOCOLS_STR, protocols);
    setter.set(CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    setter.set(CURLOPT_ERRORBUFFER, error_buffer);
    setter.set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
    setter.set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    // An empty list is a null pointer, which also detaches the list of the session's previous
    // request; that one has been freed by now.
    setter.set(CURLOPT_HTTPHEADER, headers.get());
    set_timeouts(setter, options.timeouts, request.timeouts);
    if (request.method == HttpMethod::post) {
        setter.set(CURLOPT_POST, 1L);
        // The explicit size lets the body contain zero bytes, which would otherwise end it early.
        // libcurl does not copy the body, so the request must stay unchanged until the transfer is
        // over.
        setter.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        setter.set(CURLOPT_POSTFIELDS, request.body.data());
    } else {
        // Needed even though GET is libcurl's default: the session may have sent a POST before,
        // and that setting persists.
        setter.set(CURLOPT_HTTPGET, 1L);
    }
    return setter.result();
}

} // namespace

// Sets what stays the same for every request of a session; CurlSession::create calls it once. The
// callbacks are registered here, but the Transfer they act on is supplied by configure for each
// request.
CURLcode configure_session(CURL* easy, CURLSH* share, HttpClientOptions const& options)
{
    OptionSetter setter(easy);
    setter.set(CURLOPT_SHARE, share);
    setter.set(CURLOPT_FOLLOWLOCATION, 1L);
    setter.set(CURLOPT_MAXREDIRS, options.max_redirects);
    setter.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    setter.set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    setter.set(CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 asks for the certificate's name to match the host, in addition to the chain
    // check above.
    setter.set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.ca_file) {
        setter.set(CURLOPT_CAINFO, options.ca_file->c_str());
        // Clears libcurl's built-in certificate directory, which would otherwise be consulted
        // besides the chosen file.
        setter.set(CURLOPT_CAPATH, static_cast<char const*>(nullptr));
    }
    // Keeps libcurl from using signals for its time-outs, which would not work with requests on
    // several threads.
    setter.set(CURLOPT_NOSIGNAL, 1L);
    // A proxy's answer to CONNECT has a status line and headers of its own. Shown to the header
    // callback, its 200 would be taken for the final head.
    setter.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    setter.set(CURLOPT_BUFFERSIZE, static_cast<long>(options.receive_buffer_size));
    setter.set(CURLOPT_HEADERFUNCTION, &Transfer::header_callback);
    setter.set(CURLOPT_WRITEFUNCTION, &Transfer::write_callback);
    if (!options.user_agent.empty())
        setter.set(CURLOPT_USERAGENT, options.user_agent.c_str());
    return setter.result();
}

namespace {

bool build_header_list(HttpRequest const& request, CurlHeaderList& list)
{
    bool built = true;
    // After a failed append, built stays false and the remaining lines are skipped; the caller
    // then refuses the request rather than send it with headers missing.
    for (auto const& header : request.headers)
        built = built && list.append(header.name + ": " + header.value);
    if (request.range)
        built = built && list.append("Range: " + request.range->header_value());
    // A body is sent at once, without waiting for a "100 Continue" first.
    if (request.method == HttpMethod::post)
        built = built && list.append("Expect:");
    return built;
}

// Drives the transfer until libcurl reports it done or the caller stops it;
// answers libcurl's result code.
std::expected<CURLcode, HttpError> drive(CurlSession& session, Transfer& transfer)
{
    if (curl_multi_add_handle(session.multi(), session.easy()) != CURLM_OK)
        return std::unexpected(HttpError {
            HttpErrorKind::client_failed, HttpPhase::sending, "libcurl could not start the request" });
    std::optional<CURLcode> result;
    while (!result) {
        // Asked before the first perform as well, so a stop that is already true ends the request
        // before anything is sent.
        if (transfer.stop_requested()) {
            transfer.mark_aborted(Abort::stopped);
            break;
        }
        int running = 0;
        if (curl_multi_perform(session.multi(), &running) != CURLM_OK)
            break;
        int queued = 0;
        // The queue is drained on each round. The multi handle holds one easy handle, so a DONE
        // message can only be about this transfer.
        while (CURLMsg const* message = curl_multi_info_read(session.multi(), &queued)) {
            if (message->msg == CURLMSG_DONE)
                result = message->data.result;
        }
        // Waiting is skipped once a result is in. Otherwise the poll returns on socket activity or
        // after 20 ms, whichever comes first, and the loop asks the stop check again.
        if (!result
            && curl_multi_poll(session.multi(), nullptr, 0, stop_poll_interval_ms, nullptr) != CURLM_OK)
            break;
    }
    // Removing an unfinished transfer closes its connection.
    curl_multi_remove_handle(session.multi(), session.easy());
    // The loop also ends without a result when the caller stops it, but then a reason is recorded.
    // No result and no reason means that the multi handle itself failed.
    if (!result && transfer.abort_reason() == Abort::none)
        return std::unexpected(HttpError {
            HttpErrorKind::client_failed, HttpPhase::sending, "libcurl failed while running the request" });
    // The substitute code only marks a stopped transfer as unsuccessful; run_transfer looks at the
    // recorded reason before it reads the code.
    return result.value_or(CURLE_ABORTED_BY_CALLBACK);
}

HttpError aborted_error(Abort reason, bool head_delivered, HttpRequest const& request)
{
    auto const phase = head_delivered ? HttpPhase::receiving : HttpPhase::sending;
    switch (reason) {
    case Abort::too_large:
        // This reason is recorded only when a body limit is set, so the fallback of 0 does not
        // show up in the message.
        return { HttpErrorKind::too_large, phase,
            "response body is larger than " + std::to_string(request.body_limit.value_or(0)) + " bytes" };
    case Abort::handler_failed:
        return { HttpErrorKind::client_failed, phase, "the response handler failed" };
    case Abort::stopped:
    case Abort::none:
        break;
    }
    return { HttpErrorKind::stopped, phase, "request stopped by the caller" };
}

HttpError curl_error(CURLcode code, bool head_delivered, HttpRequest const& request, char const* error_buffer)
{
    // libcurl does not fill the buffer for every failure; an empty one falls back to the general
    // text for the code.
    std::string const detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
    auto const kind = kind_of(code, head_delivered);
    if (head_delivered)
        return { kind, HttpPhase::receiving, "error reading response body: " + detail };
    return { kind, HttpPhase::sending,
        "error sending request for url (" + without_credentials(request.url) + "): " + detail };
}

} // namespace

std::expected<HttpResponseHead, HttpError> run_transfer(HttpClientOptions const& options,
    CurlSession& session, HttpRequest const& request, ResponseHandler const& handler, StopCheck const& stop)
{
    auto const url = checked_url(request);
    if (!url)
        return std::unexpected(url.error());
    // Declared in this frame so that the list is still alive while drive runs.
    CurlHeaderList headers;
    if (!build_header_list(request, headers))
        return std::unexpected(HttpError {
            HttpErrorKind::client_failed, HttpPhase::sending, "request headers could not be built" });

    Transfer transfer(session.easy(), request, handler, stop);
    char error_buffer[CURL_ERROR_SIZE] = {};
    if (auto const code = configure(session.easy(), options, request, *url, headers, transfer, error_buffer);
        code != CURLE_OK)
        return std::unexpected(
            HttpError { HttpErrorKind::client_failed, HttpPhase::sending, curl_easy_strerror(code) });

    auto const code = drive(session, transfer);
    // The error buffer lives on this stack frame only.
    curl_easy_setopt(session.easy(), CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    if (!code)
        return std::unexpected(code.error());
    // Checked before the code, because a refusal by a callback reaches libcurl as a mere write
    // error and would be reported as a broken connection instead of too_large or stopped.
    if (transfer.abort_reason() != Abort::none)
        return std::unexpected(aborted_error(transfer.abort_reason(), transfer.head_delivered(), request));
    if (*code != CURLE_OK)
        return std::unexpected(curl_error(*code, transfer.head_delivered(), request, error_buffer));
    // Usually the head was delivered during the transfer and is only moved out here. If not, it is
    // delivered now, and the limit or the handler can still refuse it; the phase is then
    // receiving, since the response has arrived.
    auto head = transfer.take_head();
    if (!head)
        return std::unexpected(aborted_error(head.error(), true, request));
    return std::move(*head);
}

} // namespace tervak::net
