import { failureText } from "../bridge";
import type { PageContext } from "./page-context";

// Sends no progress events, so no progress panel shows meanwhile.
export async function deleteFromSettings({ store, bridge }: PageContext): Promise<void> {
    store.dispatch({ type: "delete-started" });
    try {
        const launcherState = await bridge.invoke("delete_game");
        store.dispatch({ type: "delete-succeeded", launcherState });
    } catch (reason) {
        store.dispatch({ type: "delete-failed", text: failureText(reason) });
    }
}
