import type { Remover } from "../bridge";
import { failureText } from "../bridge";
import type { Settled } from "../state/update-checks";
import type { PageContext } from "./page-context";

export const launcherUpdateCheckIntervalMs = 600_000;

export async function settle<T>(promise: Promise<T>): Promise<Settled<T>> {
    try {
        return { ok: true, value: await promise };
    } catch (reason) {
        return { ok: false, text: failureText(reason) };
    }
}

// Takes the next update-check number; whatever the pair started under it
// answers counts only while it is still the newest.
export function advanceUpdateGeneration({ store }: PageContext): number {
    store.dispatch({ type: "update-generation-advanced" });
    return store.getState().updateCheckGeneration;
}

export async function refreshUpdateChecks(context: PageContext): Promise<void> {
    const generation = advanceUpdateGeneration(context);
    const [launcher, game] = await Promise.all([
        settle(context.bridge.invoke("check_launcher_update")),
        settle(context.bridge.invoke("check_game_update")),
    ]);
    context.store.dispatch({ type: "update-checks-settled", generation, launcher, game });
}

// The periodic launcher check writes its answer directly; a failure keeps the
// last known status. No timer repeats the game check.
export function startLauncherUpdateTimer({ store, bridge, clock }: PageContext): Remover {
    const handle = clock.setInterval(() => {
        bridge.invoke("check_launcher_update").then(
            (status) => store.dispatch({ type: "launcher-update-status-answered", status }),
            () => {},
        );
    }, launcherUpdateCheckIntervalMs);
    return () => clock.clearInterval(handle);
}
