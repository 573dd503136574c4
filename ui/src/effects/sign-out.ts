import { failureText } from "../bridge";
import { logoutBlocked } from "../state/derived";
import type { PageContext } from "./page-context";
import { refreshState } from "./refresh";

// Signs the player out; the refreshed state brings the sign-in screen back.
// Nothing happens while a files operation, a launch or the game runs.
export async function logOut(context: PageContext): Promise<void> {
    if (logoutBlocked(context.store.getState()))
        return;
    try {
        await context.bridge.invoke("logout");
    } catch (reason) {
        context.store.dispatch({ type: "failed", text: failureText(reason) });
        return;
    }
    await refreshState(context);
}
