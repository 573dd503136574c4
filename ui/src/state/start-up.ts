// Facts the page asks for once at start, and the events that change them.

import type { SystemLauncherInstallation } from "../native-records";
import type { PageState } from "./page-state";

export type StartUpEvent =
    | { type: "game-running-answered"; running: boolean }
    | { type: "game-exited" }
    | { type: "uninstall-request-answered"; requested: boolean }
    | { type: "uninstall-request-failed"; text: string }
    | { type: "uninstall-requested" }
    | { type: "other-installation-settled"; installation: SystemLauncherInstallation | null }
    | { type: "first-screen-shown" };

export function reduceStartUp(state: PageState, event: StartUpEvent): PageState {
    switch (event.type) {
        case "game-running-answered":
            return { ...state, gameRunning: event.running };
        case "game-exited":
            // Nothing is reloaded: the main button goes back to what the state gives.
            return { ...state, gameRunning: false, gameExitCount: state.gameExitCount + 1 };
        case "uninstall-request-answered":
            // A request is never withdrawn: an answer given before the
            // request's event arrived must not hide the overlay again.
            return event.requested && !state.uninstallRequested ? { ...state, uninstallRequested: true } : state;
        case "uninstall-request-failed":
            return { ...state, uninstallError: event.text };
        case "uninstall-requested":
            return { ...state, uninstallRequested: true };
        case "other-installation-settled":
            return { ...state, otherInstallation: event.installation, installationLookupDone: true };
        case "first-screen-shown":
            return state.firstScreenShown ? state : { ...state, firstScreenShown: true };
    }
}
