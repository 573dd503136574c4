import { failureText } from "../bridge";
import type { PageContext } from "./page-context";

// A failure of a window service or of opening an address shows in phase "error".
async function orFail(context: PageContext, service: Promise<void>): Promise<void> {
    try {
        await service;
    } catch (reason) {
        context.store.dispatch({ type: "failed", text: failureText(reason) });
    }
}

export function minimizeWindow(context: PageContext): Promise<void> {
    return orFail(context, context.bridge.minimizeWindow());
}

// The launcher's close handler decides whether the window hides or the
// launcher exits.
export function closeWindow(context: PageContext): Promise<void> {
    return orFail(context, context.bridge.closeWindow());
}

// Opens an outside address in the system's default browser.
export function openLink(context: PageContext, url: string): Promise<void> {
    return orFail(context, context.bridge.openUrl(url));
}
