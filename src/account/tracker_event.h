#pragma once

#include "account/tracker_settings.h"
#include "base/result.h"
#include "core/persisted_state.h"
#include "json/record.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>

namespace tervak::account {

struct AccountContext;

// The body of one server-to-server event.
struct TrackerCustomEvent {
    std::string custom_event_name {};
    std::optional<std::string> custom_user_id {};
    std::uint64_t event_timestamp = 0;
    std::string lvid {};

    bool operator==(TrackerCustomEvent const&) const = default;
};

constexpr auto json_record(std::type_identity<TrackerCustomEvent>)
{
    using namespace tervak::json;
    using E = TrackerCustomEvent;
    return describe_record<E>("TrackerCustomEvent", field("customEventName", &E::custom_event_name),
        field("customUserId", &E::custom_user_id, Presence::Defaulted, WriteRule::OmitWhenNone),
        field("eventTimestamp", &E::event_timestamp), field("lvid", &E::lvid));
}

// The event of a goal: the stored Yandex id exactly as stored when it holds
// something other than white space, the time in whole seconds since the Unix
// epoch (0 before it), the visitor id.
TrackerCustomEvent tracker_custom_event(std::string_view goal, std::optional<std::string> const& yandex_id,
    std::chrono::system_clock::time_point now, std::string_view lvid);

// The event of a goal for a loaded state; none when the state's visitor id is
// not 32 hexadecimal digits.
std::optional<TrackerCustomEvent> tracker_event_for_state(
    std::string_view goal, core::PersistedState const& state, std::chrono::system_clock::time_point now);

// The compact JSON text of the event, keys in declaration order,
// `customUserId` left out when none. Fails only as the JSON writer does.
Result<std::string> tracker_event_body(TrackerCustomEvent const& event);

// Reports a goal to the analytics service and returns at once: a task of the
// context's runtime runs report_tracker_event. Never fails towards the caller.
void send_tracker_event(AccountContext& context, std::string_view goal);

// Builds the event of a goal from the persisted state and posts it. Nothing is
// sent when the build has no authorization value or no service (a debug-QA
// log line says so), when the state cannot be loaded, or when its visitor id
// is malformed.
void report_tracker_event(
    TrackerSettings const& settings, std::string const& goal, std::stop_token const& stop);

// Posts one event once and records the outcome: debug-QA log entries, and a
// standard-error line for a status outside 200 to 299. Nothing is retried.
// A stop request ends the post at once (it then counts as failed).
void post_tracker_event(TrackerSettings const& settings, std::string const& authorization,
    std::string const& body, std::stop_token const& stop);

} // namespace tervak::account
