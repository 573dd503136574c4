import { failureText } from "../bridge";
import type { LauncherState } from "../native-records";
import type { PageContext } from "./page-context";

// The answer replaces the launcher state, and is answered; a failure keeps
// its fields and shows the text in phase "error", and answers null.
export async function refreshState({ store, bridge }: PageContext): Promise<LauncherState | null> {
    try {
        const launcherState = await bridge.invoke("get_launcher_state");
        store.dispatch({ type: "launcher-state-answered", launcherState });
        return launcherState;
    } catch (reason) {
        store.dispatch({ type: "failed", text: failureText(reason) });
        return null;
    }
}

export async function loadSettings({ store, bridge }: PageContext): Promise<void> {
    try {
        const settings = await bridge.invoke("get_launcher_settings");
        store.dispatch({ type: "settings-loaded", settings });
    } catch (reason) {
        store.dispatch({ type: "settings-load-failed", text: failureText(reason) });
    }
}
