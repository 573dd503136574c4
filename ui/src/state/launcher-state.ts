// The page's copy of the launcher state: replaced whole by every answer, its
// phase and message alone set by the page.

import type { LauncherState } from "../native-records";
import type { PageState } from "./page-state";
import type { Phase } from "./phase";

export type LauncherStateEvent =
    | { type: "launcher-state-answered"; launcherState: LauncherState }
    | { type: "phase-set"; phase: Phase; message: string }
    | { type: "failed"; text: string };

export function withPhase(state: PageState, phase: Phase, message: string): PageState {
    return { ...state, launcherState: { ...state.launcherState, phase, message } };
}

export function reduceLauncherState(state: PageState, event: LauncherStateEvent): PageState {
    switch (event.type) {
        case "launcher-state-answered":
            return { ...state, launcherState: event.launcherState };
        case "phase-set":
            return withPhase(state, event.phase, event.message);
        case "failed":
            return withPhase(state, "error", event.text);
    }
}
