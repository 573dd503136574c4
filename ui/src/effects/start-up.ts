import type { Remover } from "../bridge";
import { failureText } from "../bridge";
import type { PageContext } from "./page-context";
import { watchAuthCancel } from "./auth-cancel-timer";
import { startFreshnessTimer } from "./freshness";
import { finishPendingLogin } from "./pending-login";
import { loadSettings, refreshState } from "./refresh";
import { followRunningOperation } from "./running-operation";
import { refreshUpdateChecks, startLauncherUpdateTimer } from "./update-checks";

const ignore = () => {};

// How long the first screen waits for what decides it, at most: after that
// the page shows what it knows, and the rest follows as it comes.
export const firstScreenBoundMs = 3000;

// Shows the first screen once `deciding` has settled or the bound has passed,
// whichever comes first. Answers the teardown of the bound's timer.
function showFirstScreenWhenKnown({ store, clock }: PageContext, deciding: Promise<unknown>[]): Remover {
    let shown = false;
    const show = () => {
        if (shown)
            return;
        shown = true;
        clock.clearTimeout(bound);
        store.dispatch({ type: "first-screen-shown" });
    };
    const bound = clock.setTimeout(show, firstScreenBoundMs);
    void Promise.allSettled(deciding).then(show);
    return () => {
        shown = true;
        clock.clearTimeout(bound);
    };
}

// Runs once when the page's view is first shown. Each step starts its call and
// goes on without waiting, so the calls run side by side. Answers the teardown
// that stops both timers and removes every handler, also those whose
// registration is still under way. The page draws its first screen once the
// answers that decide which screen it is (the launcher state, an uninstall
// request, another installation) and `assetsLoaded` (its fonts and pictures)
// have settled, or once the bound has passed: never a screen it is about to
// replace.
export function startPage(context: PageContext, assetsLoaded: Promise<unknown> = Promise.resolve()): Remover {
    const { store, bridge, analytics } = context;
    let stopped = false;
    const removers: Remover[] = [];
    const keep = (remover: Remover) => (stopped ? remover() : removers.push(remover));
    const register = (registration: Promise<Remover>, onFailure: (text: string) => void) =>
        registration.then(keep, (reason) => onFailure(failureText(reason)));

    // 1. Web analytics; a failure only means the pending goals stay queued.
    const analyticsLoaded = analytics.load();
    analyticsLoaded.catch(ignore);
    // 2.-4. An operation on the game files that runs already is shown before
    // the first screen.
    const stateKnown = refreshState(context).then((launcherState) => {
        if (launcherState?.operation)
            followRunningOperation(context, launcherState.operation);
    });
    void loadSettings(context);
    void refreshUpdateChecks(context);
    // 5.
    keep(startLauncherUpdateTimer(context));
    keep(startFreshnessTimer(context));
    keep(watchAuthCancel(context));
    // 6.
    bridge.invoke("is_game_running").then(
        (running) => store.dispatch({ type: "game-running-answered", running }),
        () => store.dispatch({ type: "game-running-answered", running: false }),
    );
    // 7.
    const uninstallKnown = bridge.invoke("is_uninstall_requested").then(
        (requested) => store.dispatch({ type: "uninstall-request-answered", requested }),
        (reason) => store.dispatch({ type: "uninstall-request-failed", text: failureText(reason) }),
    );
    // 8.
    const installationKnown = bridge.invoke("get_system_launcher_installation").then(
        (installation) => store.dispatch({ type: "other-installation-settled", installation }),
        () => store.dispatch({ type: "other-installation-settled", installation: null }),
    );
    keep(showFirstScreenWhenKnown(context, [stateKnown, uninstallKnown, installationKnown, assetsLoaded]));
    // 9.
    register(
        bridge.listen("launcher://progress", (payload) =>
            store.dispatch({ type: "progress-received", payload, now: context.clock.now() }),
        ),
        (text) => store.dispatch({ type: "failed", text }),
    );
    register(
        bridge.listen("game://exited", () => store.dispatch({ type: "game-exited" })),
        ignore,
    );
    register(
        bridge.listen("launcher://uninstall-requested", () => store.dispatch({ type: "uninstall-requested" })),
        ignore,
    );
    register(
        bridge.listen("analytics://goal", (payload) => analytics.reachGoal(payload.goal)),
        ignore,
    );
    // 10. Taking the goals empties the native queue, so only once the tag is
    // there to receive them.
    analyticsLoaded
        .then(() => bridge.invoke("consume_pending_analytics_goals"))
        .then((goals) => goals.forEach((goal) => analytics.reachGoal(goal)))
        .catch(ignore);
    // 11.
    register(
        bridge.listen("launcher://oauth-deep-link", (state) => void finishPendingLogin(context, state)),
        ignore,
    );
    // 12. No sign-in is awaited now: a state left in the native slot is taken
    // out and dropped.
    bridge.invoke("consume_pending_oauth_deep_link").then(
        (state) => {
            if (state !== null)
                void finishPendingLogin(context, state);
        },
        ignore,
    );

    return () => {
        stopped = true;
        for (const remover of removers.splice(0))
            remover();
    };
}
