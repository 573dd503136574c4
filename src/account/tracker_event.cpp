/*
 * Builds and posts one analytics event per goal. send_tracker_event starts a task; in it
 * report_tracker_event deciphers the authorization, loads the state, makes the event and its JSON
 * body, and passes them to post_tracker_event, which sends the request and logs the outcome. A
 * step that cannot go on drops the event, and nothing is reported back to the code that raised the
 * goal. There is no retry.
 */
#include "account/tracker_event.h"

#include "account/account_context.h"
#include "account/diagnostics.h"
#include "base/utf8_validation.h"
#include "core/debqa_log.h"
#include "core/persisted_state_store.h"
#include "core/text_trim.h"
#include "core/tracker_lvid.h"
#include "net/http_client.h"
#include "net/http_status.h"
#include "json/write.h"

#include <span>

namespace tervak::account {

namespace {

constexpr std::string_view missing_authorization_line
    = "MyTracker request was not sent: S2S Authorization key is missing from this build.";
constexpr std::string_view missing_endpoint_line
    = "MyTracker request was not sent: the MyTracker endpoint is missing from this build.";

// The part both log entries share: the request, with the value masked.
std::string request_lines(std::string_view endpoint, std::string_view body)
{
    // The text starts with a line break so that callers can append it straight to a title. The
    // authorization is not a parameter, so its value cannot reach the log through here.
    std::string text = "\nPOST ";
    text += endpoint;
    text += "\nAuthorization: ";
    text += secret_mask;
    text += "\nbody: ";
    text += body;
    return text;
}

// The body is taken by value because the request keeps its own copy, while the caller still needs
// the text for its log entry.
net::HttpRequest tracker_request(
    TrackerSettings const& settings, std::string const& authorization, std::string body)
{
    auto request = net::HttpRequest::post(settings.endpoint, std::move(body), "application/json");
    request.headers.push_back({ "Authorization", authorization });
    request.timeouts.total = settings.timeout;
    // The value must never travel in clear, not even after a redirect.
    request.schemes = net::SchemePolicy::https_only;
    return request;
}

} // namespace

// Build settings are checked before the state is loaded, so a build without them costs no disk
// access. When both are missing, only the authorization line is logged.
void report_tracker_event(
    TrackerSettings const& settings, std::string const& goal, std::stop_token const& stop)
{
    auto const authorization = decipher_tracker_authorization(settings.authorization);
    if (!authorization) {
        core::log_debqa_sensitive(missing_authorization_line);
        return;
    }
    if (settings.endpoint.empty()) {
        core::log_debqa_sensitive(missing_endpoint_line);
        return;
    }
    auto const state = core::load_persisted_state();
    if (!state)
        return;
    // The time is read when the task runs, not when the goal was raised, so a delayed task carries
    // the later timestamp.
    auto const event = tracker_event_for_state(goal, *state, std::chrono::system_clock::now());
    if (!event)
        return;
    if (auto const body = tracker_event_body(*event))
        post_tracker_event(settings, *authorization, *body, stop);
}

TrackerCustomEvent tracker_custom_event(std::string_view goal, std::optional<std::string> const& yandex_id,
    std::chrono::system_clock::time_point now, std::string_view lvid)
{
    TrackerCustomEvent event {
        .custom_event_name = std::string(goal),
        .custom_user_id = std::nullopt,
        .event_timestamp = core::unix_seconds(now),
        .lvid = std::string(lvid),
    };
    // Blankness is only tested here: an id with surrounding spaces goes out with them, and a blank
    // one leaves the field unset.
    if (yandex_id && !core::is_blank(*yandex_id))
        event.custom_user_id = *yandex_id;
    return event;
}

std::optional<TrackerCustomEvent> tracker_event_for_state(
    std::string_view goal, core::PersistedState const& state, std::chrono::system_clock::time_point now)
{
    // Without a valid lvid there is no event, even when a user id is known.
    if (!core::is_valid_tracker_lvid(state.mytracker_lvid))
        return std::nullopt;
    return tracker_custom_event(goal, state.yandex_id, now, state.mytracker_lvid);
}

Result<std::string> tracker_event_body(TrackerCustomEvent const& event)
{
    // TRY returns early with the writer's error, so to_compact sees only a finished value.
    return json::to_compact(TRY(json::write_value(event)));
}

// The goal is copied into the task because the caller's view may end first. The settings are
// captured by reference, so the context must outlive the task.
void send_tracker_event(AccountContext& context, std::string_view goal)
{
    // Goals are raised inside file work, some under its locks: even the state
    // read happens in the task, so the caller never waits for the disk. A
    // runtime that cannot take the task loses the event, as a failed post would.
    auto const& settings = context.tracker;
    (void)context.tasks.start([&settings, goal = std::string(goal)](
                                  std::stop_token stop) { report_tracker_event(settings, goal, stop); });
}

void post_tracker_event(TrackerSettings const& settings, std::string const& authorization,
    std::string const& body, std::stop_token const& stop)
{
    auto const start = std::chrono::steady_clock::now();
    // The elapsed time is computed when this is called, so it covers everything from the start up
    // to the failure.
    auto const log_failure = [&](std::string_view error) {
        core::log_debqa_sensitive("MyTracker request failed" + request_lines(settings.endpoint, body)
            + "\nerror: " + std::string(error) + "\nelapsed: " + elapsed_text(start));
    };
    auto const client = net::HttpClient::create(settings.client);
    if (!client) {
        log_failure(client.error());
        return;
    }
    // Kept outside the handler because a failed send returns an error without a status; the head
    // then supplies it.
    std::optional<net::HttpResponseHead> head;
    std::string response;
    net::ResponseHandler const handler {
        .on_head =
            [&](net::HttpResponseHead const& received) {
                head = received;
                return net::ResponseFlow::proceed;
            },
        .on_block =
            [&](std::span<std::byte const> block) {
                // Raw bytes are collected first and converted to UTF-8 at the end, since a
                // character may be split between two blocks.
                response.append(reinterpret_cast<char const*>(block.data()), block.size());
                return net::ResponseFlow::proceed;
            },
    };
    // The callback passes the task's stop request on to the client.
    auto const sent = client->send(
        tracker_request(settings, authorization, body), handler, [&stop] { return stop.stop_requested(); });
    // Only a failure without a response head ends here. If a 200 arrives and the body then breaks
    // off, the event is logged as answered, with the read error in place of the response text.
    if (!sent && (sent.error().before_response() || !head)) {
        log_failure(sent.error().text);
        return;
    }
    // The test above guarantees that head is set whenever sent holds an error.
    auto const status = sent ? sent->status : head->status;
    auto const response_text
        = sent ? base::to_utf8_lossy(response) : "<failed to read response body: " + sent.error().text + ">";
    core::log_debqa_sensitive("MyTracker request" + request_lines(settings.endpoint, body) + "\nstatus: "
        + net::status_text(status) + "\nresponse: " + response_text + "\nelapsed: " + elapsed_text(start));
    // A 204 stays silent here, while a 302 or 404 adds a line with the status alone, without goal
    // or body.
    if (status < 200 || status > 299)
        write_standard_error_line("MyTracker event was rejected: " + net::status_text(status));
}

} // namespace tervak::account
