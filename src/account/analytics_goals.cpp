/*
 * Sends analytics goals to the tracker and, for a goal raised directly, to the event emitter as
 * well. The installer-opened goal is queued in the persisted state instead of emitted, and a later
 * consume call empties that queue and returns it. Both of these change the stored state first and
 * send only once the change has succeeded.
 */
#include "account/analytics_goals.h"

#include "account/account_context.h"
#include "account/tracker_event.h"
#include "core/persisted_state_store.h"
#include "json/text_write.h"

namespace tervak::account {

void emit_analytics_goal(AccountContext& context, std::string_view goal)
{
    // The payload is a record of one text, which the writer always answers.
    if (auto payload = json::json_text_of(AnalyticsGoalEvent { std::string(goal) }))
        (void)context.events.emit(analytics_goal_event, std::move(*payload));
    send_tracker_event(context, goal);
}

std::function<void(std::string_view)> goal_emitter(AccountContext& context)
{
    // The context is captured by reference, so it must outlive the returned function.
    return [&context](std::string_view goal) { emit_analytics_goal(context, goal); };
}

Result<void> record_installer_opened(AccountContext& context)
{
    auto const state = TRY(core::load_persisted_state());
    if (state.setup_completed)
        return {};
    bool queued = false;
    TRY(core::update_persisted_state([&](core::PersistedState& current) -> Result<void> {
        // Setup may have been completed since the first look; then nothing is queued.
        queued = !current.setup_completed;
        if (queued)
            current.pending_analytics_goals.emplace_back(goal::launcher_installer_opened);
        return {};
    }));
    if (queued)
        send_tracker_event(context, goal::launcher_installer_opened);
    return {};
}

Result<std::vector<std::string>> consume_pending_analytics_goals(AccountContext& context)
{
    // An empty queue ends here, without a state update.
    if (TRY(core::load_persisted_state()).pending_analytics_goals.empty())
        return std::vector<std::string> {};
    std::vector<std::string> taken;
    TRY(core::update_persisted_state([&](core::PersistedState& current) -> Result<void> {
        // Takes the queue as it stands now, including goals added since the first look, and leaves
        // it empty.
        taken = std::exchange(current.pending_analytics_goals, {});
        return {};
    }));
    for (auto const& name : taken)
        send_tracker_event(context, name);
    return taken;
}

} // namespace tervak::account
