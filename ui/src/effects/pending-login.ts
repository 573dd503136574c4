import { failureText } from "../bridge";
import type { PageContext } from "./page-context";
import { refreshState } from "./refresh";
import { finishYandexLogin } from "./sign-in";

// Completes the sign-in the page waits for when a deep link brings its state;
// any other state (none is awaited at start) is dropped.
export async function finishPendingLogin(context: PageContext, state: string): Promise<void> {
    const { store, bridge } = context;
    if (store.getState().pendingLoginState !== state)
        return;
    try {
        const result = await finishYandexLogin(bridge, state);
        if (!result.ok || store.getState().pendingLoginState !== state)
            return;
        store.dispatch({ type: "pending-login-completed", state });
        await refreshState(context);
    } catch (reason) {
        store.dispatch({ type: "pending-login-failed", state, text: failureText(reason) });
    }
}
