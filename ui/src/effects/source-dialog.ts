// Opening the debug-QA game-source dialog, from the main button or the DEBQA
// tab.

import { failureText } from "../bridge";
import type { PageContext } from "./page-context";

// Shows the dialog, and asks the native side once for the addresses it
// fetches for each channel, which the dialog shows: they are fixed in the
// launcher's build.
export async function openSourceDialog({ store, bridge }: PageContext): Promise<void> {
    store.dispatch({ type: "source-dialog-opened" });
    if (store.getState().sourceAddresses.length > 0)
        return;
    try {
        const addresses = await bridge.invoke("get_game_source_addresses");
        store.dispatch({ type: "source-addresses-answered", addresses });
    } catch (reason) {
        store.dispatch({ type: "source-message-set", text: failureText(reason) });
    }
}
