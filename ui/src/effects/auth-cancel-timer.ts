import type { Remover } from "../bridge";
import type { TimerHandle } from "./clock";
import type { PageContext } from "./page-context";

export const authCancelDelayMs = 15_000;

// The sign-in cancel button shows 15 s after the phase became "checking_auth";
// any change of phase hides it and drops a pending timer. A change of the
// message alone restarts nothing.
export function watchAuthCancel({ store, clock }: PageContext): Remover {
    let phase = store.getState().launcherState.phase;
    let timer: TimerHandle | null = null;
    const stopTimer = () => {
        if (timer !== null)
            clock.clearTimeout(timer);
        timer = null;
    };
    const unsubscribe = store.subscribe((state) => {
        const next = state.launcherState.phase;
        if (next === phase)
            return;
        phase = next;
        stopTimer();
        store.dispatch({ type: "auth-cancel-visibility-changed", visible: false });
        if (next === "checking_auth") {
            timer = clock.setTimeout(() => {
                timer = null;
                store.dispatch({ type: "auth-cancel-visibility-changed", visible: true });
            }, authCancelDelayMs);
        }
    });
    return () => {
        stopTimer();
        unsubscribe();
    };
}
